// Audio elements on the test's sound server, whose sink plays nowhere: what they played is
// recorded from its monitor with parec and measured with sox.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/environment.h"
#include "weft/video/media_service.h"
#include "weft/video/playback.h"
#include "weft/video/video.h"

extern char** environ;

namespace weft::video {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string output_of(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  std::array<char, 256> chunk{};
  while (fgets(chunk.data(), chunk.size(), pipe) != nullptr) text += chunk.data();
  pclose(pipe);
  return text;
}

/// A figure of sox's `stat`, such as "Rough   frequency".
double stat_of(const std::string& report, const std::string& name) {
  const size_t at = report.find(name + ":");
  return at == std::string::npos ? -1 : std::atof(report.c_str() + at + name.size() + 1);
}

/// What the sink plays, recorded into a WAV file until the recorder is dropped.
class Recorder {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)) {
    // In small pieces, so that little is lost when it is stopped.
    std::vector<std::string> words{
        "parec", "-d", "weft_test.monitor", "--latency-msec=20", "--file-format=wav", path_};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid_, "parec", nullptr, nullptr, argv.data(), environ), 0);
    // It records once the monitor's silence reaches the file, which on a fresh server can take
    // most of a second: a sound played before then would be heard shorter than it is.
    const auto until = Clock::now() + 10s;
    std::error_code unknown;
    while (std::filesystem::file_size(path_, unknown) < 44 + 8192 || unknown) {
      if (Clock::now() > until) {
        ADD_FAILURE() << "parec recorded nothing";
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  ~Recorder() { stop(); }

  void stop() {
    if (pid_ == 0) return;
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  std::string path_;
  pid_t pid_ = 0;
};

/// Plays as a window would: a media service on the steady clock whose main queue this thread runs.
class RealTime {
 public:
  RealTime() { MediaService::install(service_); }
  ~RealTime() { MediaService::install(nullptr); }

  MediaService& service() { return *service_; }

  /// Runs what is posted and the audio tick until `done`, for at most `seconds`.
  template <class Done>
  bool run_until(Done done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (Clock::now() > until) return false;
      std::vector<MediaService::Task> tasks;
      {
        const std::lock_guard lock(mutex_);
        tasks.swap(posted_);
      }
      for (MediaService::Task& task : tasks) task();
      service_->run_due();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<MediaService::Task> posted_;
  std::shared_ptr<MediaService> service_ = std::make_shared<MediaService>(MediaService::Hooks{
      .now = [] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); },
      .post =
          [this](MediaService::Task task) {
            const std::lock_guard lock(mutex_);
            posted_.push_back(std::move(task));
          },
  });
};

class Sound : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new ::test::TempDir();
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
        "sine=frequency=440:duration=2 -ac 1 '" +
        tone() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() { delete folder_; }
  static std::string tone() { return *folder_ / "tone.wav"; }

  /// Plays the tone through to its end; answers how long that took.
  static double play(bool muted) {
    RealTime real_time;
    const Video audio = Video::of(Path{tone()}, {}, true);
    audio.set_muted(muted);
    audio.set_playing(true);
    const auto started = Clock::now();
    Playback::enable(real_time.service());
    EXPECT_TRUE(real_time.run_until(
        [&] {
          const State state = audio.snapshot().state;
          return state == State::Ended || state == State::Failed;
        },
        10));
    EXPECT_EQ(audio.snapshot().state, State::Ended) << audio.snapshot().error.value_or("");
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    // An ended element keeps its player, and the server plays what it holds of the sound.
    std::this_thread::sleep_for(700ms);
    return took;
  }

  static ::test::TempDir* folder_;
};

::test::TempDir* Sound::folder_ = nullptr;

TEST_F(Sound, PlaysAnAudioElementOnTheServer) {
  const std::string heard = *folder_ / "heard.wav";
  {
    Recorder recorder(heard);
    EXPECT_NEAR(play(false), 2, 0.5);
    std::this_thread::sleep_for(300ms);
  }
  // Measured where the tone sounds: what precedes and follows it is silence.
  const std::string report = output_of("sox '" + heard +
                                       "' -n remix 1 silence 1 0.05 1% reverse silence 1 0.05 1% "
                                       "reverse stat 2>&1");
  EXPECT_NEAR(stat_of(report, "Rough   frequency"), 440, 10) << report;
  // The tone's peak is an eighth, which turning it stereo lowers by 3 dB.
  EXPECT_NEAR(stat_of(report, "Maximum amplitude"), 0.088, 0.005) << report;
  EXPECT_NEAR(stat_of(report, "Length (seconds)"), 2, 0.1) << report;
}

TEST_F(Sound, AMutedElementIsSilent) {
  const std::string heard = *folder_ / "muted.wav";
  {
    Recorder recorder(heard);
    EXPECT_NEAR(play(true), 2, 0.5);
  }
  const std::string report = output_of("sox '" + heard + "' -n stat 2>&1");
  EXPECT_GT(stat_of(report, "Length (seconds)"), 0.5) << "something was recorded: " << report;
  EXPECT_EQ(stat_of(report, "Maximum amplitude"), 0) << report;
}

TEST_F(Sound, WithoutAServerAClipStillEnds) {
  const std::string server = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", ("unix:" + (*folder_ / "nobody-here")).c_str(), 1);
  EXPECT_NEAR(play(false), 2, 0.5);
  setenv("PULSE_SERVER", server.c_str(), 1);
}

}  // namespace
}  // namespace weft::video
