#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/debug_quoted.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/hash.h"
#include "base/number.h"
#include "base/one_of.h"
#include "base/percent.h"
#include "base/utc_time.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "base/wakeup.h"
#include "base/wiping_string.h"
#include "base/workers.h"
#include "embedded/embedded_list.h"
#include "support/environment.h"

namespace base {
namespace {

namespace fs = std::filesystem;

TEST(Utf8, RefusesOverlongSurrogateAndCutSequences) {
  for (std::string_view bad :
       {"\xC0\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
    EXPECT_FALSE(utf8::is_valid(bad));
    EXPECT_EQ(utf8::count(bad), bad.size());
    EXPECT_TRUE(utf8::is_valid(utf8::repair(bad)));
  }
  EXPECT_TRUE(utf8::is_valid("aé€\uFFFD😀"));
}

TEST(Utf8, WalksTheSameCharactersInBothDirections) {
  std::string_view text = "a\x80é\xE2\x82€😀\xBF";
  for (utf8::Char c : utf8::Chars(text)) {
    EXPECT_EQ(utf8::decode_before(text, c.end()).offset, c.offset);
    EXPECT_EQ(utf8::floor_boundary(text, c.end() - 1), c.offset);
    if (c.is_valid()) {
      EXPECT_EQ(utf8::encode(c.code), text.substr(c.offset, c.size));
    }
  }
  EXPECT_EQ(utf8::prefix("é€😀", 2), "é€");
}

TEST(Utf8, TrimsAndMapsCaseBeyondAscii) {
  EXPECT_EQ(utf8::trim("\u00A0\t a b\u3000\n"), "a b");
  EXPECT_EQ(utf8::trim(" \n"), "");
  EXPECT_EQ(utf8::to_lower("ÉΣΑΣ I"), "éσας i");
  EXPECT_EQ(utf8::to_upper("straße"), "STRASSE");
}

TEST(DebugQuoted, EscapesWhatDoesNotPrint) {
  EXPECT_EQ(debug_quoted("a\"\\\t\n\r\x1B é\u200B'"), R"("a\"\\\t\n\r\u{1b} é\u{200b}'")");
}

TEST(Number, FloatTextIsShortestAndHasNoExponent) {
  EXPECT_EQ(float_text(2.0), "2");
  EXPECT_EQ(float_text(-12.5), "-12.5");
  EXPECT_EQ(float_text(0.1f), "0.1");
  EXPECT_EQ(float_text(1.5e-7), "0.00000015");
  EXPECT_EQ(float_text(1e23), "100000000000000000000000");
  EXPECT_EQ(float_text(-HUGE_VAL), "-inf");
}

TEST(Number, NamesADecimalOnlyWithAllItsDigits) {
  const struct {
    const char* text;
    bool as_double;
    bool as_float;
  } cases[] = {
      {"0.1", true, true},
      {"1.10", true, true},
      {"-0.00250e2", true, true},
      {"16777217", true, false},
      {"0.30000000000000004", true, false},
      {"12345678901234567890", false, false},
      {"inf", true, true},
  };
  for (const auto& [text, as_double, as_float] : cases) {
    const double value = *parse_number<double>(text);
    EXPECT_EQ(names_decimal(value, text), as_double) << text;
    EXPECT_EQ(names_decimal(static_cast<float>(value), text), as_float) << text;
  }
}

TEST(Number, ParsesWholeTextsOnly) {
  EXPECT_EQ(parse_number<int>("+12"), 12);
  EXPECT_EQ(parse_number<double>("+.5e1"), 5);
  for (auto bad : {"", "+", "+-1", "++1", " 1", "1 ", "1.0", "300"}) {
    EXPECT_EQ(parse_number<std::int8_t>(bad), std::nullopt) << bad;
  }
}

TEST(Number, CastsSaturate) {
  EXPECT_EQ(saturate_cast<int>(NAN), 0);
  EXPECT_EQ(saturate_cast<int>(2147483648.0f), INT32_MAX);
  EXPECT_EQ(saturate_cast<unsigned>(-0.5), 0u);
  EXPECT_EQ(saturate_cast<std::int64_t>(UINT64_MAX), INT64_MAX);
  EXPECT_EQ(saturate_cast<int>(-2.9), -2);
}

TEST(UtcTime, ReadsAnyOffsetAndWritesUtc) {
  EXPECT_EQ(UtcTime::parse("2024-03-01T00:30:00.5+01:00")->text(), "2024-02-29T23:30:00.500Z");
  EXPECT_EQ(UtcTime::parse("0969-12-31T23:59:59.000001Z")->text(), "0969-12-31T23:59:59.000001Z");
  EXPECT_EQ(UtcTime::parse("2024-03-01T00:00:00.120000009Z")->text(),
            "2024-03-01T00:00:00.120000009Z");
  EXPECT_EQ(UtcTime::parse("2024-03-01T00:00:00.000Z")->text(), "2024-03-01T00:00:00Z");
  for (auto bad : {"2023-02-29T00:00:00Z", "2024-01-01T00:00:00", "2024-01-01T00:00:00.Z"}) {
    EXPECT_FALSE(UtcTime::parse(bad)) << bad;
  }
  // Every time of four-digit years, and those past them, reads as the C library writes it.
  for (std::int64_t seconds = -62'167'219'200 - 86'400; seconds < 253'402'300'800 + 86'400;
       seconds += 86'400 * 367 + 3'599) {
    for (const std::int64_t at : {seconds, seconds - seconds % 86'400 - 1}) {
      const UtcTime time{at};
      EXPECT_EQ(time.text(), time.format("%04Y-%m-%dT%H:%M:%S") + 'Z') << at;
    }
  }
}

TEST(Percent, DecodesOnlyWholeEscapesAndEncodesInUpperCase) {
  const std::pair<std::string_view, std::string_view> decoded[] = {
      {"a%2Fb%2fc", "a/b/c"}, {"%41%", "A%"}, {"%4", "%4"},
      {"%G1%1G", "%G1%1G"},   {"%%41", "%A"}, {"%00", {"\0", 1}},
      {"%E2%82%AC", "€"},     {"x%41", "xA"}, {"", ""},
  };
  for (const auto& [text, expected] : decoded) EXPECT_EQ(percent::decode(text), expected) << text;

  const auto plain = [](char c) { return is_one_of(c, "ab/"); };
  EXPECT_EQ(percent::encode("a b/\xff%\n", plain), "a%20b/%FF%25%0A");
  const std::string bytes("a\0\x7f\x80 %/é", 9);
  EXPECT_EQ(percent::decode(percent::encode(bytes, plain)), bytes);
}

TEST(Uuid, IsVersionFourAndRoundTrips) {
  Uuid id = Uuid::random();
  EXPECT_NE(id, Uuid::random());
  EXPECT_EQ(id.text()[14], '4');
  EXPECT_EQ(Uuid::parse(id.text()), id);
  EXPECT_FALSE(Uuid::parse("0000000-00000-0000-0000-000000000000"));
  EXPECT_EQ(Uuid::parse("0123ABCD-4567-89ef-A0b1-C2D3E4F5a6B7").value().text(),
            "0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7");
}

// Ids are drawn from a page of random bytes that each thread keeps, which a child must not share.
TEST(Uuid, AForkedChildDrawsOtherIdsThanItsParent) {
  std::set<Uuid> drawn;
  for (int i = 0; i < 1000; ++i) drawn.insert(Uuid::random());  // Past the first page.
  EXPECT_EQ(drawn.size(), 1000);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Uuid id = Uuid::random();
    _exit(write(pipe_ends[1], id.bytes.data(), id.bytes.size()) == 16 ? 0 : 1);
  }
  close(pipe_ends[1]);
  Uuid childs;
  EXPECT_EQ(read(pipe_ends[0], childs.bytes.data(), childs.bytes.size()), 16);
  close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_NE(childs, Uuid::random());
  EXPECT_FALSE(drawn.contains(childs));
}

TEST(FxHasher, MixesZeroExtendedWords) {
  constexpr std::uint64_t factor = 0x517cc1b727220a95;
  EXPECT_EQ(fx_hash(1, -1), (std::rotl(factor, 5) ^ 0xFFFFFFFF) * factor);
  EXPECT_NE(fx_hash("ab", "c"), fx_hash("a", "bc"));
}

TEST(WipingString, EditsFromItsOwnText) {
  WipingString secret("hunter2");
  secret.replace(1, 99, secret.view());
  EXPECT_STREQ(secret.c_str(), "hhunter2");
  WipingString moved = std::move(secret);
  moved.erase(0, 1);
  EXPECT_EQ(moved.view(), "hunter2");
}

// A long text is edited in its own buffer once it has room, as an editor does at every key.
TEST(WipingString, EditsInPlaceOnceItHasRoom) {
  std::string expected(4000, 'a');
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>('a' + i % 26);
  WipingString text(expected);
  text.insert(2000, "x");
  expected.insert(2000, "x");
  const char* buffer = text.c_str();
  const std::string long_insert(300, 'y');
  struct Edit {
    std::size_t offset;
    std::size_t count;
    std::string_view text;
  };
  for (const Edit& edit : std::vector<Edit>{{0, 0, "start "},
                                            {2000, 1, ""},
                                            {1500, 300, "shorter"},
                                            {3600, 99, "\n"},
                                            {100, 0, long_insert},
                                            {42, 7, "same len"}}) {
    text.replace(edit.offset, edit.count, edit.text);
    expected.replace(edit.offset, edit.count, edit.text);
    ASSERT_EQ(text.view(), expected);
    EXPECT_EQ(text.c_str()[text.size()], '\0');
    EXPECT_EQ(text.c_str(), buffer);
  }
  // Its own text, and more than the room it has, still come out right.
  text.insert(5, text.view().substr(0, 40));
  expected.insert(5, expected.substr(0, 40));
  text.append(std::string(2000, 'z'));
  expected.append(std::string(2000, 'z'));
  EXPECT_EQ(text.view(), expected);
  EXPECT_EQ(WipingString(text).view(), expected);
}

TEST(Files, AtomicWritesArePrivateAndLeaveNothingBehind) {
  test::TempDir dir;
  ASSERT_TRUE(create_private_folders(dir / "a/b"));
  EXPECT_EQ(fs::status(dir / "a").permissions(), fs::perms::owner_all);
  ASSERT_TRUE(write_atomic(dir / "a/file", "old"));
  ASSERT_TRUE(write_atomic(dir / "a/file", "new"));
  EXPECT_EQ(read_file(dir / "a/file").value(), "new");
  EXPECT_EQ(fs::status(dir / "a/file").permissions(), fs::perms(0600));

  EXPECT_FALSE(write_atomic(dir / "a/b", "a folder is in the way"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a"), {}), 2);
  EXPECT_TRUE(read_file(dir / "missing").error().is_not_found());
}

TEST(Folders, IgnoreARelativeOverride) {
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(data_folder(), "/srv/data");
  setenv("XDG_DATA_HOME", "data", 1);
  EXPECT_EQ(data_folder(), *home_folder() + "/.local/share");
}

TEST(Wakeup, GivesWhatItWasToldOrNothingOnceTheDeadlinePasses) {
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  base::Wakeup wakeup;
  EXPECT_EQ(wakeup.wait_until(past), base::Wakeup::kUntold);
  wakeup.tell(3);
  wakeup.tell(7);
  EXPECT_EQ(wakeup.wait_until(past), 7u) << "the later telling holds, deadline or not";
  EXPECT_EQ(wakeup.wait(), 7u) << "kept until reset";
  wakeup.reset();
  EXPECT_EQ(wakeup.wait_until(past), base::Wakeup::kUntold);
  EXPECT_EQ(wakeup.wait_until(past, std::chrono::hours(1)), base::Wakeup::kUntold)
      << "the deadline ends its looking too";
}

// Two threads hand a turn back and forth, each telling the other and then waiting, so that
// every wait may find its telling either already there or still to come: a lost wake-up stops
// them both, and a wrong one breaks the count. A waiter that looks before it sleeps meets the
// telling while looking, as it falls asleep, or asleep; one side looking and the other not, the
// two waits end at different points of theirs.
TEST(Wakeup, WakesAWaiterWhereverTheTellingComes) {
  using std::chrono::microseconds;
  constexpr std::uint32_t kTurns = 20'000;
  const struct {
    microseconds ping_looks;
    microseconds pong_looks;
  } cases[] = {{microseconds(0), microseconds(0)},
               {microseconds(50), microseconds(50)},
               {microseconds(1), microseconds(0)},
               {microseconds(0), microseconds(2)}};
  for (const auto& looks : cases) {
    SCOPED_TRACE(testing::Message()
                 << looks.ping_looks.count() << " µs and " << looks.pong_looks.count() << " µs");
    base::Wakeup ping;
    base::Wakeup pong;
    std::uint32_t last_seen = 0;
    std::jthread other([&] {
      for (std::uint32_t turn = 1; turn <= kTurns; turn += 2) {
        last_seen = ping.wait(looks.ping_looks);
        ping.reset();
        pong.tell(turn + 1);
      }
    });
    for (std::uint32_t turn = 1; turn <= kTurns; turn += 2) {
      ping.tell(turn);
      ASSERT_EQ(pong.wait(looks.pong_looks), turn + 1);
      pong.reset();
      EXPECT_EQ(last_seen, turn);
    }
  }
}

// Jobs go to idle workers directly, and a job that comes while all are busy gets a thread of its
// own: each round's jobs only end once all of them have started, so a job handed to no one, or
// left queued behind busy ones, keeps the round from ending. Posted from several threads at once,
// as the event loop and the workers' own jobs post them.
TEST(Workers, EveryJobRunsOnceAndNoneWaitsBehindBusyOnes) {
  constexpr int kPosters = 4;
  constexpr int kJobsEach = 4;
  constexpr int kRounds = 200;
  std::atomic<int> ran = 0;
  {
    base::Workers workers;
    for (int round = 0; round < kRounds; ++round) {
      std::latch all_started(kPosters * kJobsEach);
      std::latch all_ended(kPosters * kJobsEach);
      {
        std::vector<std::jthread> posters;
        for (int poster = 0; poster < kPosters; ++poster) {
          posters.emplace_back([&] {
            for (int job = 0; job < kJobsEach; ++job) {
              workers.run([&] {
                all_started.arrive_and_wait();
                ++ran;
                all_ended.count_down();
              });
            }
          });
        }
      }
      all_ended.wait();
    }
    // Those of the last round may still be on their way back; finishing waits for them.
    workers.finish();
  }
  EXPECT_EQ(ran, kPosters * kJobsEach * kRounds);
}

std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// A job handed on by a worker runs on that worker's thread, after the job that handed it on and
// in the order handed on, never inside it; from any other thread, another set of workers' included,
// it goes to one of the workers it was handed to.
TEST(Workers, JobsHandedOnRunOnTheThreadThatHandsThemOnOnceItsJobIsOver) {
  base::Workers workers("test-workers");
  base::Workers others("test-others");
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread::id handing_thread;
  std::atomic<bool> handing_job_over = false;
  std::latch all_ran(4);
  const auto note = [&](int job) {
    const std::scoped_lock lock(mutex);
    order.push_back(job);
    threads.push_back(std::this_thread::get_id());
    EXPECT_TRUE(handing_job_over) << job;
    all_ran.count_down();
  };
  std::atomic<bool> others_see_next = true;
  workers.run([&] {
    handing_thread = std::this_thread::get_id();
    EXPECT_FALSE(workers.has_next());
    workers.run_next([&] {
      note(1);
      // Handed on from a job handed on: after it, still on the same thread.
      workers.run_next([&] { note(3); });
    });
    workers.run_next([&] { note(2); });
    EXPECT_TRUE(workers.has_next());
    // What waits here is this thread's alone.
    std::promise<bool> seen;
    others.run([&] { seen.set_value(workers.has_next() || others.has_next()); });
    others_see_next = seen.get_future().get();
    handing_job_over = true;
  });
  all_ran.arrive_and_wait();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  for (const std::thread::id thread : threads) EXPECT_EQ(thread, handing_thread);
  EXPECT_FALSE(others_see_next);
  EXPECT_FALSE(workers.has_next());

  using Job = std::move_only_function<void()>;
  const std::vector<std::function<void(Job)>> elsewhere{
      [&](Job job) { workers.run_next(std::move(job)); },
      [&](Job job) {
        others.run([&, job = std::move(job)]() mutable { workers.run_next(std::move(job)); });
      }};
  for (const auto& hand_on : elsewhere) {
    std::promise<std::string> ran_on;
    hand_on([&] { ran_on.set_value(thread_name()); });
    EXPECT_EQ(ran_on.get_future().get(), "test-workers");
  }
  others.finish();
  workers.finish();
}

// Leaves room for no thread's stack.
void start_a_worker_without_room() {
  const std::string status = base::read_file("/proc/self/status").value();
  const auto size = std::stoull(status.substr(status.find("VmSize:") + 7)) * 1024;
  const rlimit tight{size + (1 << 20), size + (1 << 20)};
  setrlimit(RLIMIT_AS, &tight);
  base::Workers workers;
  workers.run([] {});
}

TEST(WorkersDeathTest, SayWhyWhenNoThreadCanStart) {
  EXPECT_DEATH(start_a_worker_without_room(), "couldn't start a worker thread");
}

TEST(Embed, HoldsTheFileExactly) {
  EXPECT_EQ(test::embedded_list(), test::read_source_file("tests/base/CMakeLists.txt"));
}

}  // namespace
}  // namespace base
