/*
 * Drives recording sessions on a virtual clock with computed sound and checks their state,
 * position, meters and the WAV files they leave; then checks how a session and a native recorder
 * thread end each other. In the fixture, `start` joins a session to the clock and `frame` steps
 * it, so those tests don't wait for real time. The file is expected once a session ends or is
 * destroyed, not while it records. The native tests use real threads, which receive stop commands
 * over a channel and answer through a shared reply.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "support/environment.h"
#include "weft/core/clock_followers.h"
#include "weft/recorder/session.h"

namespace weft::recorder {
namespace {

// A file that can't be opened gives an empty vector, so a missing recording shows up as a wrong
// size.
std::vector<uint8_t> bytes_of(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Little-endian, as WAV stores its numbers: 44 AC 00 00 is 44100. The top byte is cast first
// because shifting 128 or more by 24 bits doesn't fit a signed int. `at` throws if the file is too
// short.
uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
         static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

// Samples follow a header of 44 bytes, two bytes each, low byte first, so sample 25 is at 94 and
// 95. The cast restores the sign.
int16_t sample_at(const std::vector<uint8_t>& bytes, size_t index) {
  return static_cast<int16_t>(bytes.at(44 + index * 2) | bytes.at(45 + index * 2) << 8);
}

class Recorder : public testing::Test {
 protected:
  // The caller's pointer has to be the one that keeps the session alive: the test of saving an
  // open recording relies on the session being destroyed when that pointer goes, although it has
  // joined the clock.
  std::shared_ptr<Shared> start(FakeSession fake) {
    auto session =
        std::make_shared<Shared>(Control{.fake = std::move(fake), .virtual_clock = true});
    clock.join(session);
    return session;
  }

  /// A frame of a virtual-clock run: the sessions follow its clock.
  void frame(double time) { clock.step(time); }

  ClockFollowers clock;
  ::test::TempDir folder;
};

TEST_F(Recorder, TheFakeMicrophoneGoesAwayLeavingItsRecording) {
  const std::string path = folder / "take.wav";
  auto session =
      start({.end = 1.5, .source = fake::Sine{440, 0.5}, .path = path, .sample_rate = 44100});
  int told = 0;
  // Counts notifications. The metering frames must not add any, so the total stays at 1, for the
  // interruption.
  session->set_notifier([&] { ++told; });
  for (const double clock : {0.0, 0.5, 1.0}) frame(clock);
  EXPECT_EQ(session->state().kind, State::Kind::Recording);
  // A sine of 0.5 has a mean square of 0.125, -9 dB, and a peak of -6 dB.
  // 10 ms hold 4.4 of its cycles, so each chunk's mean square is a little off.
  EXPECT_NEAR(session->levels().level, -9.03, 0.15);
  EXPECT_NEAR(session->levels().peak, -6.02, 0.05);
  // The level cell maps -60 to 0 dB onto 0 to 1, so -9.03 dB gives about 0.85.
  EXPECT_NEAR(session->level().cell()->get()[0], (60 + session->levels().level) / 60, 1e-6);
  EXPECT_FALSE(std::filesystem::exists(path));

  // Steps past the end at 1.5 s; position and recording must stop at 1.5 and not at the frame's
  // 1.6.
  frame(1.6);
  EXPECT_EQ(session->state(), (State{State::Kind::Interrupted, "the microphone went away"}));
  EXPECT_EQ(session->position(), 1.5);
  EXPECT_EQ(session->recorded(), (Recorded{path, 1.5}));
  // The meters drop to their floor of -160 dB as soon as the recording ends, without the usual
  // slow fall.
  EXPECT_EQ(session->levels().level, -160);
  EXPECT_EQ(session->levels().peak, -160);
  EXPECT_EQ(session->level().cell()->get()[0], 0);
  EXPECT_EQ(told, 1);

  const auto bytes = bytes_of(path);
  ASSERT_EQ(bytes.size(), 44 + 132300);  // 66150 samples
  // The RIFF size leaves out the first 8 bytes of the file: 132344 - 8.
  EXPECT_EQ(u32_at(bytes, 4), 132336);
  EXPECT_EQ(u32_at(bytes, 24), 44100);
  // Bytes per second: 44100 samples of two bytes, one channel.
  EXPECT_EQ(u32_at(bytes, 28), 88200);
  EXPECT_EQ(u32_at(bytes, 40), 132300);
  // A quarter of the way through the sine's first cycle at 44100 / 440 samples.
  EXPECT_NEAR(sample_at(bytes, 25), 16383, 300);

  // Later frames change nothing.
  frame(2.0);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(session->position(), 1.5);
}

TEST_F(Recorder, TheHeldPeakFallsTwentyDecibelsASecond) {
  auto burst = std::make_shared<std::vector<float>>(44100 * 3, 0.0f);
  std::fill_n(burst->begin(), 441, 0.5f);  // the first 10 ms
  auto session =
      start({.source = fake::Samples{burst}, .path = folder / "burst.wav", .sample_rate = 44100});
  frame(0);
  frame(0.01);
  EXPECT_NEAR(session->levels().peak, -6.02, 0.01);
  frame(1.01);
  // The source has been silent for a second, so this is the held peak: -6.02 - 20.
  EXPECT_NEAR(session->levels().peak, -26.02, 0.01);
  // The mean square rose for 10 ms at 30 ms a step and fell for a second at 300 ms a step.
  const double mean_square = 0.25 * (1 - std::exp(-1 / 3.0)) * std::exp(-1 / 0.3);
  // 0.25 is the square of the burst's 0.5. The product is about 0.00253, or -25.97 dB, which puts
  // the level cell at about 0.567.
  EXPECT_NEAR(session->levels().level, 10 * std::log10(mean_square), 0.01);
  EXPECT_NEAR(session->level().cell()->get()[0], (60 + 10 * std::log10(mean_square)) / 60, 0.001);
}

TEST_F(Recorder, MetersTenMillisecondsAtATimeAndNoMoreThanTenSecondsAfterAGap) {
  {
    const uint32_t rate = 48000;
    // Where nothing is saved when the session goes.
    auto session =
        start({.source = fake::Tone{}, .path = folder / "missing/tone.wav", .sample_rate = rate});
    frame(0);
    // 3600.8 s is 2250.5 cycles of 1.6 s, so the frame lands 0.8 s into a cycle, where the tone is
    // loudest.
    frame(3600.8);  // an hour without a frame costs ten seconds of metering
    // The position follows the clock over the whole gap, even though most of it was not metered.
    EXPECT_EQ(session->position(), 3600.8);
    // The tone swells over 1.6 s and is at its loudest, 0.3, 0.8 s into a cycle.
    EXPECT_NEAR(session->levels().peak, 20 * std::log10(0.3), 0.05);
  }
  {
    // At 50 Hz a chunk is one sample, not none.
    const auto half = std::make_shared<std::vector<float>>(1, 0.5f);
    auto session =
        start({.source = fake::Samples{half}, .path = folder / "slow.wav", .sample_rate = 50});
    frame(0);
    // At 50 Hz a sample takes 0.02 s, so at 0.019 s none is complete and the peak is still at the
    // floor.
    frame(0.019);
    EXPECT_EQ(session->levels().peak, -160);
    frame(0.02);
    EXPECT_NEAR(session->levels().peak, -6.02, 0.01);
  }
  EXPECT_EQ(fake::sample(fake::Tone{}, 0, 48000), 0);
  // The absolute value is taken because the wave may be at a crest of either sign.
  EXPECT_NEAR(std::abs(fake::sample(fake::Tone{}, 0.8 * 48000 + 55, 48000)), 0.3, 0.001);
}

TEST_F(Recorder, ARestartedClockGoesOnFromThePositionReached) {
  auto session = start({.source = fake::Silence{}, .path = folder / "quiet.wav"});
  frame(0);
  frame(2);
  EXPECT_EQ(session->position(), 2);
  // From here the clock's times count from zero again, so 0.5 is added to the 2 seconds already
  // reached.
  session->restart_clock();
  frame(0.5);
  EXPECT_EQ(session->position(), 2.5);
}

TEST_F(Recorder, SavesAnOpenRecordingWhenTheSessionGoes) {
  const std::string open = folder / "open.wav";
  {
    auto recording = start({.source = fake::Silence{}, .path = open, .sample_rate = 8000});
    frame(0);
    frame(0.25);
  }
  // 0.25 s at 8000 Hz is 2000 samples of two bytes. They are written when the inner scope drops
  // the session, with no stop asked for.
  EXPECT_EQ(bytes_of(open).size(), 44 + 2 * 2000);

  // Paused past its end: the end bounds what is saved.
  auto paused = std::make_shared<Shared>(Control{.position = 0.5,
                                                 .state = {State::Kind::Paused, ""},
                                                 .fake = FakeSession{.end = 0.2,
                                                                     .source = fake::Silence{},
                                                                     .path = folder / "paused.wav",
                                                                     .sample_rate = 1000}});
  paused.reset();
  // 0.2 s at 1000 Hz is 200 samples; going by the position of 0.5 would have given 500.
  EXPECT_EQ(bytes_of(folder / "paused.wav").size(), 44 + 2 * 200);
}

TEST_F(Recorder, WritesSamplesRoundedAndRefusesWhatAWavCantHold) {
  const std::string path = folder / "values.wav";
  const auto values = std::make_shared<std::vector<float>>(
      std::vector<float>{1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -3.0f, NAN, 1e-6f});
  // Asks for nine samples of a source that has eight, to see what follows the last one.
  ASSERT_TRUE(fake::write_wav(path, fake::Samples{values}, 8000, 9));
  const auto bytes = bytes_of(path);
  ASSERT_EQ(bytes.size(), 44 + 18);
  std::vector<int16_t> samples;
  for (size_t index = 0; index < 9; ++index) samples.push_back(sample_at(bytes, index));
  // 0.5 × 32767 is 16383.5 and rounds to 16384. Values beyond ±1 are clamped, NaN becomes 0, and
  // the ninth sample is the first again, since the source repeats.
  EXPECT_EQ(samples,
            (std::vector<int16_t>{32767, -32767, 16384, -16384, 32767, -32767, 0, 0, 32767}));
  EXPECT_EQ(u32_at(bytes, 28), 16000);

  const std::string huge = folder / "huge.wav";
  // Twice 2147483630 is 4294967260, and the 36 further bytes the RIFF size counts make it
  // 4294967296, one more than 32 bits hold.
  EXPECT_EQ(fake::write_wav(huge, fake::Silence{}, 48000, 2147483630).error(),
            "the recording is too long for a WAV file");
  // The length is checked before the file is opened, so a refusal leaves nothing behind.
  EXPECT_FALSE(std::filesystem::exists(huge));

  const std::string nowhere = folder / "missing/take.wav";
  EXPECT_EQ(fake::write_wav(nowhere, fake::Silence{}, 48000, 10).error(),
            "couldn't write " + nowhere + ": No such file or directory");
  auto session = start({.end = 0.5, .source = fake::Silence{}, .path = nowhere});
  frame(0);
  frame(1);
  // A failed save at the end turns the state to `Failed` with the writer's own message, and no
  // recording is reported.
  EXPECT_EQ(session->state(), (State{State::Kind::Failed,
                                     "couldn't write " + nowhere + ": No such file or directory"}));
  EXPECT_EQ(session->recorded(), std::nullopt);
}

TEST(NativeRecorder, StopsTheRecorderThreadOrSaysWhyNot) {
  {
    auto [sender, receiver] = native::channel();
    // Answers each command until `receive` comes back empty, which takes the sender to be gone.
    std::thread recorder([receiver = std::move(receiver)] {
      while (auto command = receiver.receive()) command->reply->answer(2.5);
    });
    EXPECT_EQ(native::stop(sender), 2.5);
    // Drops the sender so that the thread's loop ends; without this the join would wait for ever.
    sender = native::Sender(nullptr);
    recorder.join();
  }
  {
    auto [sender, receiver] = native::channel();
    {
      // Moving the receiver into a scope that ends at once closes that side of the channel before
      // the stop is sent.
      const native::Receiver gone = std::move(receiver);
    }
    EXPECT_EQ(native::stop(sender).error(), "the recording already ended");
  }
  {
    // A recorder that ends before it takes the stop answers it so.
    auto [sender, receiver] = native::channel();
    const auto reply = std::make_shared<native::Reply>();
    // Sent by hand instead of through `native::stop`, so the command is still waiting in the
    // channel when the receiver goes.
    ASSERT_TRUE(sender.send(native::Stop{reply}));
    {
      const native::Receiver gone = std::move(receiver);
    }
    // Waits for no time at all: the answer has to be there already, given when the receiver was
    // destroyed.
    EXPECT_EQ(reply->wait_for(std::chrono::milliseconds(0)),
              native::Stopped(std::unexpected("the recording already ended")));
  }
  {
    auto [sender, receiver] = native::channel();
    std::shared_ptr<native::Reply> held;
    // Takes the command and keeps its reply without answering, so `stop` runs out its 50 ms.
    std::thread stuck([&, receiver = std::move(receiver)] { held = receiver.receive()->reply; });
    EXPECT_EQ(native::stop(sender, std::chrono::milliseconds(50)).error(),
              "the recorder didn't stop");
    stuck.join();
  }
}

TEST(NativeRecorder, ASessionStopsItsRecorderUnlessItIsThatThread) {
  // Dropped elsewhere: the recorder is asked to stop.
  {
    auto [sender, receiver] = native::channel();
    std::vector<std::string> heard;
    std::thread recorder([&, receiver = std::move(receiver)] {
      while (auto command = receiver.receive()) {
        heard.push_back("stop");
        command->reply->answer(1.0);
      }
      heard.push_back("end");
    });
    auto session = std::make_shared<Shared>(Control{}, std::move(sender));
    // The last reference, so the session is destroyed here. It asks for a stop first, and then its
    // sender goes, which ends the loop: "stop", then "end".
    session.reset();
    recorder.join();
    // Read after the join, so the thread is no longer writing to `heard`.
    EXPECT_EQ(heard, (std::vector<std::string>{"stop", "end"}));
  }
  // Dropped on the recorder thread: its command stream simply ends.
  {
    auto [sender, receiver] = native::channel();
    auto session = std::make_shared<Shared>(Control{}, std::move(sender));
    std::vector<std::string> heard;
    // The session moves into the thread so that its last reference is dropped there; `mutable`
    // allows the reset of the captured pointer.
    std::thread recorder(
        [&, receiver = std::move(receiver), session = std::move(session)]() mutable {
          // Must come before the reset. An unmarked thread would have the session send a stop and
          // wait for an answer that only this same thread could give.
          native::mark_recorder_thread();
          session.reset();
          while (auto command = receiver.receive()) heard.push_back("stop");
          heard.push_back("end");
        });
    recorder.join();
    EXPECT_EQ(heard, (std::vector<std::string>{"end"}));
    // The mark belongs to the thread that set it, so the test's own thread is not affected.
    EXPECT_FALSE(native::on_recorder_thread());
  }
}

}  // namespace
}  // namespace weft::recorder
