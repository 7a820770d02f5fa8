// Audio elements on the test's sound server, whose sink plays nowhere: what they played is
// recorded from its monitor with parec and measured with sox.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clips.h"
#include "support/environment.h"
#include "weft/core/live_source.h"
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

/// Listens to the sink as it plays, and keeps when each sample of it was heard: parec's raw
/// samples, mono at 48 kHz, timed as they arrive.
class Listener {
 public:
  Listener() {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::vector<std::string> words{
        "parec",          "-d",           "weft_test.monitor", "--latency-msec=5", "--raw",
        "--format=s16le", "--channels=1", "--rate=48000"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    input_ = ends[0];
    reader_ = std::thread([this] { read(); });
    // Listening once the monitor's silence comes.
    const auto until = Clock::now() + 10s;
    while (heard() < 4800) {
      if (Clock::now() > until) {
        ADD_FAILURE() << "parec heard nothing";
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  ~Listener() {
    kill(pid_, SIGINT);
    waitpid(pid_, nullptr, 0);
    reader_.join();
    close(input_);
  }

  size_t heard() {
    const std::lock_guard lock(mutex_);
    return samples_.size();
  }

  /// When the first sample louder than `level` (of full scale) was heard, if one was.
  std::optional<Clock::time_point> first_above(double level) {
    const std::lock_guard lock(mutex_);
    for (size_t at = 0; at < samples_.size(); ++at) {
      if (std::abs(samples_[at]) > level * 32768) return heard_at(at);
    }
    return std::nullopt;
  }

  /// Seconds from the first sample louder than `level` to the last.
  double loud_for(double level) {
    const std::lock_guard lock(mutex_);
    std::optional<size_t> first;
    size_t last = 0;
    for (size_t at = 0; at < samples_.size(); ++at) {
      if (std::abs(samples_[at]) <= level * 32768) continue;
      if (!first) first = at;
      last = at;
    }
    return first ? double(last - *first) / 48000 : 0;
  }

 private:
  void read() {
    std::array<int16_t, 256> chunk{};
    while (true) {
      const ssize_t got = ::read(input_, chunk.data(), sizeof chunk);
      if (got <= 0) return;
      const auto now = Clock::now();
      const std::lock_guard lock(mutex_);
      samples_.insert(samples_.end(), chunk.begin(), chunk.begin() + got / 2);
      arrivals_.push_back({samples_.size(), now});
    }
  }

  /// A sample arrives at least as late as the sample after it, less the time between them: the
  /// earliest that any later arrival allows is closest to when it was heard.
  Clock::time_point heard_at(size_t sample) const {
    std::optional<Clock::time_point> earliest;
    for (const Arrival& arrival : arrivals_) {
      if (arrival.samples <= sample) continue;
      const auto at =
          arrival.at - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                           double(arrival.samples - 1 - sample) / 48000));
      if (!earliest || at < *earliest) earliest = at;
    }
    return earliest.value_or(Clock::time_point{});
  }

  struct Arrival {
    size_t samples;
    Clock::time_point at;
  };
  pid_t pid_ = 0;
  int input_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<int16_t> samples_;
  std::vector<Arrival> arrivals_;
};

/// Serves one file over loopback HTTP with byte ranges, each connection on a thread of its own,
/// and answers a range that starts past the file's first `prompt` bytes only after `delay`.
class SlowServer {
 public:
  SlowServer(std::string body, size_t prompt, std::chrono::milliseconds delay)
      : body_(std::move(body)), prompt_(prompt), delay_(delay) {
    const clips::Listener listener = clips::listen_on_loopback();
    listener_ = listener.socket;
    port_ = listener.port;
    acceptor_ = std::thread([this] {
      while (true) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        const std::lock_guard lock(mutex_);
        answering_.emplace_back([this, connection] { answer(connection); });
      }
    });
  }
  ~SlowServer() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (std::thread& thread : answering_) thread.join();
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/tone.wav"; }
  int delayed() const { return delayed_; }

 private:
  void answer(int connection) {
    const std::string request = clips::read_request(connection);
    size_t from = 0;
    if (const size_t range = request.find("Range: bytes="); range != std::string::npos) {
      from = std::strtoul(request.c_str() + range + 13, nullptr, 10);
    }
    if (from > prompt_) {
      ++delayed_;
      std::this_thread::sleep_for(delay_);
    }
    from = std::min(from, body_.size());
    std::string answer =
        "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/wav\r\n"
        "Accept-Ranges: bytes\r\nContent-Range: bytes " +
        std::to_string(from) + "-" + std::to_string(body_.size() - 1) + "/" +
        std::to_string(body_.size()) +
        "\r\nContent-Length: " + std::to_string(body_.size() - from) +
        "\r\nConnection: close\r\n\r\n";
    answer.append(body_, from);
    clips::send_all(connection, answer);
    ::close(connection);
  }

  std::string body_;
  size_t prompt_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> answering_;
  std::atomic<int> delayed_ = 0;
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
    // The test server's sink, left idle, works far ahead and takes up to two seconds to notice a
    // new stream: a stream of silence keeps it close to the present, as a desktop's sound card is.
    std::vector<std::string> words{
        "pacat",          "-d",           "weft_test",    "--raw",
        "--format=s16le", "--channels=2", "--rate=48000", "--latency-msec=10"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/zero", O_RDONLY, 0);
    EXPECT_EQ(posix_spawnp(&silence_, "pacat", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
        "sine=frequency=440:duration=2 -ac 1 '" +
        tone() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string video =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i nullsrc=s=96x16:r=25:d=2 -i '" +
        tone() + "' -c:v libx264 -pix_fmt yuv420p -c:a aac '" + clip() + "'";
    ASSERT_EQ(std::system(video.c_str()), 0);
  }
  static void TearDownTestSuite() {
    kill(silence_, SIGTERM);
    waitpid(silence_, nullptr, 0);
    delete folder_;
  }
  static std::string tone() { return *folder_ / "tone.wav"; }
  /// Two seconds of bars, and the tone as its sound.
  static std::string clip() { return *folder_ / "clip.mp4"; }

  /// Plays the tone through to its end; answers how long that took. A busy machine can make that
  /// longer, never shorter than the sound, so the tests hold it from below; what the server heard
  /// says how long the sound was. `clock` hears of each position that the element moves through,
  /// and the steady time it moved there.
  static double play(bool muted, float rate = 1,
                     const std::function<void(double, Clock::time_point)>& clock = {},
                     const Source& source = Path{tone()}, double from = 0, bool video = false) {
    RealTime real_time;
    const Video audio = Video::of(source, {}, !video);
    const auto wake = std::make_shared<live::Wake>([] {});
    audio.set_muted(muted);
    if (from > 0) audio.seek(from);
    audio.set_rate(rate);
    audio.set_playing(true);
    const auto started = Clock::now();
    Playback::enable(real_time.service());
    double last = -1;
    EXPECT_TRUE(real_time.run_until(
        [&] {
          // A video moves as a window's frames show it.
          if (video) {
            audio.surface()->pull_video(
                PresentAt{std::chrono::duration<double>(Clock::now().time_since_epoch()).count()},
                wake);
          }
          const Snapshot snapshot = audio.snapshot();
          if (clock && snapshot.time != last) clock(snapshot.time, Clock::now());
          last = snapshot.time;
          return snapshot.state == State::Ended || snapshot.state == State::Failed;
        },
        20));
    EXPECT_EQ(audio.snapshot().state, State::Ended) << audio.snapshot().error.value_or("");
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    // An ended element keeps its player, and the server plays what it holds of the sound.
    std::this_thread::sleep_for(700ms);
    return took;
  }

  static ::test::TempDir* folder_;
  static pid_t silence_;
};

::test::TempDir* Sound::folder_ = nullptr;
pid_t Sound::silence_ = 0;

TEST_F(Sound, PlaysAnAudioElementOnTheServer) {
  const std::string heard = *folder_ / "heard.wav";
  {
    Recorder recorder(heard);
    EXPECT_GE(play(false), 1.5);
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

TEST_F(Sound, PlaysAtAnotherRateAtItsOwnPitch) {
  for (const float rate : {2.0f, 0.5f}) {
    const std::string heard = *folder_ / "heard_at_rate.wav";
    {
      Recorder recorder(heard);
      EXPECT_GE(play(false, rate), 2 / rate - 0.5) << rate;
      std::this_thread::sleep_for(300ms);
    }
    const std::string report =
        output_of("sox '" + heard +
                  "' -n remix 1 silence 1 0.05 1% reverse silence 1 0.05 1% reverse stat 2>&1");
    EXPECT_NEAR(stat_of(report, "Rough   frequency"), 440, 10) << rate << report;
    EXPECT_NEAR(stat_of(report, "Maximum amplitude"), 0.088, 0.005) << rate << report;
    EXPECT_NEAR(stat_of(report, "Length (seconds)"), 2 / rate, 0.1) << rate << report;
  }
}

TEST_F(Sound, IsHeardWhereItsClockIs) {
  // The clock runs as the sound plays, from when its first sample is heard; each position it
  // moves to says when that was.
  for (const float rate : {1.0f, 2.0f}) {
    Listener listener;
    std::vector<Clock::time_point> starts;
    play(false, rate, [&](double position, Clock::time_point at) {
      if (position > 0.05 && position < 1.9) {
        starts.push_back(at - std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(position / rate)));
      }
    });
    const std::optional<Clock::time_point> heard = listener.first_above(0.01);
    ASSERT_TRUE(heard) << rate;
    ASSERT_FALSE(starts.empty()) << rate;
    // Each position is seen at the earliest as the clock reaches it, and the tick comes within a
    // period: the earliest start found is within that of the real one.
    const Clock::time_point start = *std::min_element(starts.begin(), starts.end());
    EXPECT_NEAR(std::chrono::duration<double>(*heard - start).count(), 0, 0.03) << rate;
  }
}

TEST_F(Sound, StartsWhereItsClockIsWhenItsStartIsDelayed) {
  // The tone from half a second on: the sound's seek there asks the server again, which answers
  // that only after 400 ms, while the clock was told to run at once.
  std::string body;
  {
    std::ifstream file(tone(), std::ios::binary);
    body.assign(std::istreambuf_iterator<char>(file), {});
  }
  const SlowServer server(body, 8192, 400ms);
  Listener listener;
  std::vector<Clock::time_point> starts;
  play(
      false, 1,
      [&](double position, Clock::time_point at) {
        if (position > 0.55 && position < 1.9) {
          starts.push_back(at - std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(position - 0.5)));
        }
      },
      Url{server.url()}, 0.5);
  EXPECT_GE(server.delayed(), 1) << "the sound's start was not delayed";
  const std::optional<Clock::time_point> heard = listener.first_above(0.01);
  ASSERT_TRUE(heard);
  ASSERT_FALSE(starts.empty());
  const Clock::time_point start = *std::min_element(starts.begin(), starts.end());
  EXPECT_NEAR(std::chrono::duration<double>(*heard - start).count(), 0, 0.03);
  // Nothing of it was skipped.
  EXPECT_NEAR(listener.loud_for(0.01), 1.5, 0.05);
}

TEST_F(Sound, PlaysAVideosSoundOnItsClock) {
  for (const float rate : {1.0f, 2.0f}) {
    Listener listener;
    std::vector<Clock::time_point> starts;
    play(
        false, rate,
        [&](double position, Clock::time_point at) {
          if (position > 0.05 && position < 1.9) {
            starts.push_back(at - std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(position / rate)));
          }
        },
        Path{clip()}, 0, true);
    const std::optional<Clock::time_point> heard = listener.first_above(0.01);
    ASSERT_TRUE(heard) << rate;
    ASSERT_FALSE(starts.empty()) << rate;
    const Clock::time_point start = *std::min_element(starts.begin(), starts.end());
    EXPECT_NEAR(std::chrono::duration<double>(*heard - start).count(), 0, 0.03) << rate;
    EXPECT_NEAR(listener.loud_for(0.01), 2 / rate, 0.05) << rate;
  }
}

TEST_F(Sound, AMutedElementIsSilent) {
  const std::string heard = *folder_ / "muted.wav";
  {
    Recorder recorder(heard);
    EXPECT_GE(play(true), 1.5);
  }
  const std::string report = output_of("sox '" + heard + "' -n stat 2>&1");
  EXPECT_GT(stat_of(report, "Length (seconds)"), 0.5) << "something was recorded: " << report;
  EXPECT_EQ(stat_of(report, "Maximum amplitude"), 0) << report;
}

TEST_F(Sound, WithoutAServerAClipStillEnds) {
  const std::string server = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", ("unix:" + (*folder_ / "nobody-here")).c_str(), 1);
  EXPECT_GE(play(false), 1.5);
  setenv("PULSE_SERVER", server.c_str(), 1);
}

}  // namespace
}  // namespace weft::video
