// The audit log: its lines, its rooms on the disk, its rotation, and the files it refuses to
// follow.
#include "quillet_core/audit/audit_log.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "children.h"
#include "quillet_core/audit/entry_json.h"
#include "quillet_core/store/records.h"
#include "scratch_database/scratch_database.h"

namespace quillet_core {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using audit::AuditEntry;
using audit::AuditLog;
using store::ConnectionId;
using test::in_children;
using test::must;

TEST(AuditLogTest, WritesOneCompactLineAndSurvivesATornOne) {
  const test::TempDir dir;
  const AuditLog log = must(AuditLog::open(dir / "audit.jsonl"));
  const AuditEntry denied{.at = {1'700'000'000, 0},
                          .agent = "a",
                          .tool = "query",
                          .sql = "SELECT\n1",
                          .outcome = {audit::AuditOutcome::Kind::Denied, "no"},
                          .elapsed_ms = 3};
  must(log.append(denied));
  EXPECT_EQ(*base::read_file(dir / "audit.jsonl"),
            R"({"id":"00000000-0000-0000-0000-000000000000","at":"2023-11-14T22:13:20Z",)"
            R"("agent":"a","connection":null,"connection_name":null,"tool":"query",)"
            R"("sql":"SELECT\n1","outcome":{"kind":"denied","detail":"no"},"rows":null,)"
            "\"elapsed_ms\":3}\n");

  std::ofstream(dir / "audit.jsonl", std::ios::app) << R"({"id":"0000)";
  const AuditEntry long_one{.connection = ConnectionId::random(), .sql = std::string(300'000, 'x')};
  must(log.append(long_one));
  const AuditEntry quoting{.id = base::Uuid::random(),
                           .agent = "Zoë \"bot\"",
                           .connection = ConnectionId::random(),
                           .connection_name = "prod\\€",
                           .tool = "query",
                           .sql = "SELECT '\t\x01•'",
                           .outcome = {audit::AuditOutcome::Kind::Failed, "a\nb"},
                           .rows = 0,
                           .elapsed_ms = 18'446'744'073'709'551'615u};
  must(log.append(quoting));
  EXPECT_TRUE(must(log.recent(10)) == (std::vector{quoting, long_one, denied}));
  EXPECT_EQ(log.generation(), 3);
}

TEST(AuditLogTest, RecentGivesTheNewestFirstAndAtMost1024) {
  const test::TempDir dir;
  const AuditLog log = must(AuditLog::open(dir / "audit.jsonl"));
  EXPECT_THAT(must(log.recent(5)), IsEmpty());
  for (std::uint64_t n = 1; n <= 1500; ++n) must(log.append({.sql = "\xff", .rows = n}));
  const auto entries = must(log.recent(5000));
  ASSERT_EQ(entries.size(), 1024);
  for (std::size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(entries[i].rows, 1500 - i);
}

TEST(AuditLogTest, AWriteThatFailsHalfwayIsTakenBack) {
  const test::TempDir dir;
  const AuditLog log = must(AuditLog::open(dir / "audit.jsonl"));
  must(log.append({.agent = "first"}));
  const auto written = fs::file_size(dir / "audit.jsonl");
  // A file size limit lets a write through up to the limit, as a full disk does.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit small{written + 40, limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  const auto refused = log.append({.agent = "second", .sql = std::string(200, 'x')});
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(refused);
  EXPECT_THAT(log.trouble(), Optional(HasSubstr("File too large")));
  EXPECT_EQ(fs::file_size(dir / "audit.jsonl"), written);
  must(log.append({.agent = "third"}));
  EXPECT_THAT(must(log.recent(9)),
              ElementsAre(Field(&AuditEntry::agent, "third"), Field(&AuditEntry::agent, "first")));
  // Only room for a call's record says that the log works again.
  EXPECT_TRUE(log.trouble());
  must(log.make_room(4096));
  EXPECT_FALSE(log.trouble());
}

/// What became of each record that `threads` threads appended at once, `each` apiece: `rows`
/// numbers the records, and `elapsed_ms` tells how many had been reported written when it began.
struct AppendedAtOnce {
  struct Record {
    bool written = false;
    /// The log's size once its append returned.
    std::uintmax_t size_after = 0;
  };
  std::vector<Record> records;
  /// The records reported written, in the order they were.
  std::vector<std::uint64_t> reported;
};

AppendedAtOnce append_at_once(const AuditLog& log, const fs::path& path, int threads, int each,
                              const std::string& sql) {
  AppendedAtOnce result;
  result.records.resize(static_cast<std::size_t>(threads) * each);
  std::mutex mutex;
  std::atomic<bool> go = false;
  {
    std::vector<std::jthread> appenders;
    appenders.reserve(threads);
    for (int thread = 0; thread < threads; ++thread) {
      appenders.emplace_back([&, thread] {
        go.wait(false);
        for (int n = 0; n < each; ++n) {
          const std::uint64_t number = static_cast<std::uint64_t>(thread) * each + n;
          std::uint64_t reported_before = 0;
          {
            const std::scoped_lock lock(mutex);
            reported_before = result.reported.size();
          }
          // Half of them with a room, as calls have.
          const auto room =
              n % 2 ? std::optional(must(log.make_room(sql.size() + 512))) : std::nullopt;
          const bool written =
              log.append({.sql = sql, .rows = number, .elapsed_ms = reported_before},
                         room ? &*room : nullptr)
                  .has_value();
          const std::uintmax_t size_after = fs::file_size(path);
          const std::scoped_lock lock(mutex);
          result.records[number] = {written, size_after};
          if (written) result.reported.push_back(number);
        }
      });
    }
    go = true;
    go.notify_all();
  }
  return result;
}

/// The log's records in the file's order, with where each line ends.
std::vector<std::pair<AuditEntry, std::uintmax_t>> records_in(const fs::path& path) {
  const std::string text = *base::read_file(path);
  EXPECT_TRUE(text.empty() || text.ends_with('\n'));
  std::vector<std::pair<AuditEntry, std::uintmax_t>> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto entry = audit::entry_json::read(line);
    EXPECT_TRUE(entry) << line;
    if (entry) records.emplace_back(*entry, static_cast<std::uintmax_t>(lines.tellg()));
  }
  return records;
}

// Records appended at once by many threads are each in the file by the time their append returns,
// and in the order they were reported written: none that began after another was reported comes
// before it.
TEST(AuditLogTest, RecordsAppendedAtOnceAreInTheFileWhenReportedAndInThatOrder) {
  const test::TempDir dir;
  const fs::path path = dir / "audit.jsonl";
  const AuditLog log = must(AuditLog::open(path));
  constexpr int kThreads = 12;
  constexpr int kEach = 200;
  const AppendedAtOnce appended = append_at_once(log, path, kThreads, kEach, "SELECT 1");
  ASSERT_EQ(appended.reported.size(), kThreads * kEach);

  const auto records = records_in(path);
  ASSERT_EQ(records.size(), kThreads * kEach);
  std::vector<std::size_t> position(records.size(), records.size());
  for (std::size_t at = 0; at < records.size(); ++at) {
    const std::uint64_t number = *records[at].first.rows;
    ASSERT_LT(number, records.size());
    ASSERT_EQ(position[number], records.size()) << number << " twice";
    position[number] = at;
    EXPECT_LE(records[at].second, appended.records[number].size_after)
        << number << " was reported written before it was in the file";
  }
  // The furthest into the file of the first n records reported written.
  std::vector<std::size_t> furthest{0};
  for (const std::uint64_t number : appended.reported) {
    furthest.push_back(std::max(furthest.back(), position[number] + 1));
  }
  for (std::size_t at = 0; at < records.size(); ++at) {
    ASSERT_LE(furthest[records[at].first.elapsed_ms], at)
        << "record " << *records[at].first.rows << " came before one reported ahead of it";
  }
  EXPECT_EQ(log.generation(), kThreads * kEach);
}

// Where the disk takes only some of the records that many threads append at once, a record is in
// the file exactly if its append said it was written, and no line is torn.
TEST(AuditLogTest, RecordsAppendedAtOnceThatDontFitAreReportedNotWritten) {
  const test::TempDir dir;
  const fs::path path = dir / "audit.jsonl";
  const AuditLog log = must(AuditLog::open(path));
  must(log.append({.agent = "first"}));
  const std::string sql(300, 'x');
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  // Room for a few records, so that some turns fit and most don't.
  const rlimit small{fs::file_size(path) + 5 * (sql.size() + 200), limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  const AppendedAtOnce appended = append_at_once(log, path, 12, 20, sql);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler);

  std::set<std::uint64_t> in_file;
  for (const auto& [entry, end] : records_in(path)) {
    if (entry.rows) in_file.insert(*entry.rows);
  }
  EXPECT_EQ(in_file, std::set(appended.reported.begin(), appended.reported.end()));
  EXPECT_LT(appended.reported.size(), appended.records.size());
  EXPECT_THAT(log.trouble(), Optional(HasSubstr("File too large")));
}

// Calls running at once each hold room of their own past the end of the log, whatever the disk does
// meanwhile; a room gives its share back once its record is written or it is dropped unused.
TEST(AuditLogTest, RoomsMadeAtOnceAreAllOnTheDiskAndGiveTheirShareBack) {
  const test::TempDir dir;
  const fs::path path = dir / "audit.jsonl";
  const AuditLog log = must(AuditLog::open(path, 1024 * 1024));
  must(log.append({.agent = "first"}));
  const auto blocks = [&] {
    struct stat status{};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
  };
  const auto covers = [&](std::uint64_t held) { return blocks() >= fs::file_size(path) + held; };
  // More than the log takes ahead at a time, so that a room short shows.
  constexpr std::size_t size = 100'000;

  std::vector<AuditLog::Room> rooms;
  for (std::size_t held = size; held <= 5 * size; held += size) {
    rooms.push_back(must(log.make_room(size)));
    EXPECT_TRUE(covers(held)) << held / size << " rooms";
  }
  const AuditLog::Room copy = rooms[1];
  must(log.append({.agent = "used", .sql = "select 1"}, &rooms[0]));
  // A copy holds the room on, and a used room dropped gives nothing back twice.
  rooms.erase(rooms.begin(), rooms.begin() + 2);
  EXPECT_TRUE(covers(4 * size));
  rooms.clear();

  // What was given back is taken again without asking the disk for more.
  const std::uint64_t before = blocks();
  for (int n = 0; n < 4; ++n) rooms.push_back(must(log.make_room(size)));
  EXPECT_EQ(blocks(), before);
  rooms.push_back(must(log.make_room(4 * size)));
  EXPECT_TRUE(covers(9 * size));
  rooms.clear();

  // Rooms made before a rotation hold room in the file their records now go to, and are safe to
  // use and drop once it has been moved aside.
  const AuditLog small = must(AuditLog::open(dir / "small.jsonl", 4096));
  const AuditLog::Room kept = must(small.make_room(size));
  AuditLog::Room moved = must(small.make_room(size));
  while (!fs::exists(dir / "small.jsonl.1")) must(small.append({.sql = std::string(300, 'x')}));
  struct stat status{};
  ASSERT_EQ(stat((dir / "small.jsonl").c_str(), &status), 0);
  EXPECT_GE(static_cast<std::uint64_t>(status.st_blocks) * 512, status.st_size + 2 * size);
  const AuditLog::Room taken = std::move(moved);
  must(small.append({.agent = "after"}, &taken));
  EXPECT_EQ(must(small.recent(1))[0].agent, "after");
  (void)kept;
}

TEST(AuditLogTest, RotatesIntoOneFileBeforeAndReadsAcrossBoth) {
  const test::TempDir dir;
  const AuditLog log = must(AuditLog::open(dir / "audit.jsonl", 4096));
  for (std::uint64_t n = 1; n <= 100; ++n)
    must(log.append({.sql = std::string(300, 'x'), .rows = n}));
  for (const char* name : {"audit.jsonl", "audit.jsonl.1"}) {
    EXPECT_LT(fs::file_size(dir / name), 4096 + 512) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "audit.jsonl.2"));
  const auto lines_in = [&](const char* name) {
    return std::ranges::count(*base::read_file(dir / name), '\n');
  };
  const auto entries = must(log.recent(100));
  ASSERT_EQ(entries.size(), lines_in("audit.jsonl") + lines_in("audit.jsonl.1"));
  ASSERT_GT(entries.size(), lines_in("audit.jsonl"));
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].rows, 100 - i);

  // Another process sharing the store rotates too, and each follows the other's file.
  const AuditLog other = must(AuditLog::open(dir / "audit.jsonl", 4096));
  for (std::uint64_t n = 101; n <= 140; ++n) must((n % 2 ? log : other).append({.rows = n}));
  EXPECT_EQ(must(other.recent(1))[0].rows, 140);
  EXPECT_EQ(must(log.recent(1))[0].rows, 140);
}

// A log that can't be moved aside keeps every record, says why it outgrows its bound, and runs no
// more calls until it can rotate again, where a failed rotation passed unseen and the log grew on.
TEST(AuditLogTest, ALogThatCantRotateSaysSoAndRunsNoMoreCalls) {
  const test::TempDir dir;
  const AuditLog log = must(AuditLog::open(dir / "audit.jsonl", 4096));
  // A folder that isn't empty can't be replaced by a file.
  fs::create_directories(fs::path(dir / "audit.jsonl.1") / "in the way");
  std::uint64_t appended = 0;
  while (fs::file_size(dir / "audit.jsonl") < 4096) {
    must(log.append({.sql = std::string(300, 'x'), .rows = ++appended}));
  }
  EXPECT_THAT(log.trouble(),
              Optional(AllOf(HasSubstr("audit.jsonl.1: Is a directory"), HasSubstr("past 4 KiB"))));
  EXPECT_THAT(log.make_room(100).error().message, HasSubstr("Is a directory"));
  EXPECT_EQ(std::ranges::count(*base::read_file(dir / "audit.jsonl"), '\n'), appended);

  // Another process's handle finds the same log at its bound.
  const AuditLog other = must(AuditLog::open(dir / "audit.jsonl", 4096));
  EXPECT_FALSE(other.make_room(100));

  fs::remove_all(dir / "audit.jsonl.1");
  must(log.make_room(100));
  EXPECT_FALSE(log.trouble());
  EXPECT_TRUE(fs::is_regular_file(dir / "audit.jsonl.1"));
  EXPECT_LT(fs::file_size(dir / "audit.jsonl"), 4096);
  EXPECT_EQ(must(other.recent(1000)).size(), appended);
  must(other.make_room(100));
}

// Two processes that make room in, append to and rotate the same log at once: none is ever told
// that the log can't be written, every line stays whole, and of each process's records the files
// keep the newest ones without a gap, so none went into a file that a rotation had already moved
// aside twice.
TEST(AuditLogTest, TwoProcessesRotatingAtOnceLoseNoRecordAndTearNoLine) {
  const test::TempDir dir;
  const std::string path = dir / "audit.jsonl";
  constexpr std::uint64_t each = 10000;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  const char* const agents[] = {"a", "b"};
  const auto write_each = [&](int writer) {
    const char* const agent = agents[writer];
    close(start[1]);
    char go = 0;
    (void)!read(start[0], &go, 1);  // Until the parent closes its end.
    const auto log = AuditLog::open(path, 4096);
    for (std::uint64_t n = 1; log && n <= each; ++n) {
      // As a call does, which sets room aside before it runs; the other process's rotation may
      // then be under way.
      const auto room = log->make_room(256);
      const auto appended = room ? log->append({.agent = agent, .rows = n}, &*room)
                                 : Result<>(std::unexpected(room.error()));
      if (!appended || log->trouble()) {
        std::fprintf(stderr, "%s: %s\n", agent,
                     (appended ? *log->trouble() : appended.error().message).c_str());
        return false;
      }
    }
    return log.has_value();
  };
  in_children(int(std::size(agents)), write_each, [&] {
    close(start[0]);
    close(start[1]);
  });

  std::map<std::string, std::vector<std::uint64_t>> kept;
  for (const char* name : {"audit.jsonl.1", "audit.jsonl"}) {
    const std::string text = *base::read_file(dir / name);
    EXPECT_TRUE(text.ends_with('\n')) << name;
    EXPECT_LT(text.size(), 4096 + 512) << name;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const auto entry = audit::entry_json::read(line);
      ASSERT_TRUE(entry) << name << ": " << line;
      kept[entry->agent].push_back(*entry->rows);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "audit.jsonl.2"));
  ASSERT_FALSE(kept.empty());
  for (const auto& [agent, rows] : kept) {
    for (std::size_t i = 1; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i], rows[i - 1] + 1) << agent << " lost a record";
    }
    EXPECT_EQ(rows.back(), each) << agent << "'s newest record";
  }
}

TEST(AuditLogTest, NeverFollowsALinkAndNoticesAFileRemovedOrReplaced) {
  const test::TempDir dir;
  const std::string path = dir / "audit.jsonl";
  const std::string outside = dir / "outside";
  ASSERT_TRUE(base::write_file(outside, ""));
  fs::create_symlink(outside, path);
  EXPECT_THAT(AuditLog::open(path).error().message, HasSubstr("is a link"));

  fs::remove(path);
  const AuditLog log = must(AuditLog::open(path));
  fs::create_symlink(outside, dir / "link");
  fs::rename(dir / "link", path);
  EXPECT_THAT(log.append({.agent = "linked"}).error().message, HasSubstr("is a link"));
  EXPECT_THAT(log.make_room(100).error().message, HasSubstr("is a link"));
  EXPECT_EQ(fs::file_size(outside), 0);

  fs::remove(path);
  must(log.append({.agent = "after removal"}));
  ASSERT_TRUE(base::write_file(dir / "replacement", ""));
  fs::rename(dir / "replacement", path);
  must(log.append({.agent = "after replacement"}));
  EXPECT_THAT(must(log.recent(9)), ElementsAre(Field(&AuditEntry::agent, "after replacement")));
  EXPECT_EQ(fs::file_size(outside), 0);
}

}  // namespace
}  // namespace quillet_core
