#include "quillet_core/db/pool.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <list>
#include <map>
#include <mutex>

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <sys/socket.h>

#include "base/files.h"
#include "base/workers.h"
#include "quillet_core/db/pools.h"
#include "scratch_database/scratch_database.h"
#include "support/environment.h"

namespace quillet_core::db {
namespace {

using namespace std::chrono_literals;

constexpr const char* endless =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n";

class PoolTest : public testing::Test {
 protected:
  Pool make(PoolSettings settings) {
    EXPECT_TRUE(base::write_file(path, ""));
    return Pool([this] { return ++opened, connect_sqlite(path); }, settings);
  }

  bool file_is_open() const {
    std::error_code ignored;
    for (const auto& descriptor : std::filesystem::directory_iterator("/proc/self/fd")) {
      if (std::filesystem::read_symlink(descriptor, ignored) == path) return true;
    }
    return false;
  }

  test::TempDir dir;
  std::string path = dir / "pool.sqlite";
  std::atomic<int> opened = 0;
};

TEST_F(PoolTest, OnlyACleanConnectionIsLentAgain) {
  Pool pool = make({});
  pool.acquire()->mark_clean();
  EXPECT_TRUE(pool.acquire());
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(pool.acquire());
  EXPECT_EQ(opened, 2);
}

TEST_F(PoolTest, ManyThreadsNeverHoldMoreThanItsSize) {
  Pool pool = make({.size = 3, .trusted_for = 0s});
  std::atomic<int> holders = 0;
  std::vector<std::jthread> threads;
  for (int thread = 0; thread < 12; ++thread) {
    threads.emplace_back([&] {
      for (int round = 0; round < 100; ++round) {
        auto lease = pool.acquire();
        ASSERT_TRUE(lease);
        EXPECT_LE(++holders, 3);
        const bool doomed = round % 25 == 0;
        if (doomed) lease->set_deadline(Clock::now() + 1ms);
        EXPECT_EQ((*lease)->run(doomed ? endless : "SELECT 1").has_value(), !doomed);
        if (round % 7 != 1) lease->mark_clean();
        --holders;
      }
    });
  }
}

// A connection is handed from the borrower that returns it to the waiter it is for, which may be
// giving up at that moment: whatever it was handed goes on to the next, and none is lost.
TEST_F(PoolTest, WaitersThatGiveUpAsTheyAreServedLoseNoConnection) {
  Pool pool = make({.size = 2, .acquire_timeout = 2ms, .trusted_for = 0s});
  std::atomic<int> holders = 0;
  std::atomic<int> served = 0;
  {
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 8; ++thread) {
      threads.emplace_back([&, thread] {
        for (int round = 0; round < 300; ++round) {
          std::atomic<bool> stopped = false;
          // Odd threads are stopped as they wait, by a thread that wakes every waiter.
          std::jthread stopper;
          if (thread % 2 == 1) {
            stopper = std::jthread([&] {
              stopped = true;
              pool.wake_waiters();
            });
          }
          auto lease = pool.acquire(Borrower{}, &stopped);
          if (!lease) continue;
          ++served;
          EXPECT_LE(++holders, 2);
          lease->mark_clean();
          --holders;
        }
      });
    }
  }
  EXPECT_GT(served, 0);
  // Both are there to be had at once.
  std::vector<Pool::Lease> all;
  for (int i = 0; i < 2; ++i) {
    auto lease = pool.acquire();
    ASSERT_TRUE(lease) << lease.error().message;
    all.push_back(*std::move(lease));
  }
}

TEST_F(PoolTest, WaitingHasALimit) {
  Pool pool = make({.size = 1, .acquire_timeout = 20ms});
  const auto held = pool.acquire();
  EXPECT_THAT(pool.acquire().error().message, testing::HasSubstr("timed out"));
}

TEST_F(PoolTest, BorrowersShareFairlyAndNoneTakesTheLast) {
  // Of five, the borrowers leave the owner one between them. Alone, one takes three of the other
  // four, leaving the fourth for whoever comes next.
  Pool pool = make({.size = 5, .acquire_timeout = 50ms});
  const Borrower greedy{base::Uuid::random()}, modest{base::Uuid::random()},
      third{base::Uuid::random()};
  const auto times_out = [&](Borrower borrower) {
    auto lease = pool.acquire(borrower);
    return !lease && lease.error().message.contains("timed out");
  };
  std::list<Pool::Lease> held;
  for (int i = 0; i < 3; ++i) held.push_back(*pool.acquire(greedy));
  EXPECT_TRUE(times_out(greedy));
  held.push_back(*pool.acquire(modest));
  // One is free, and it is the owner's.
  EXPECT_TRUE(times_out(modest));
  EXPECT_TRUE(times_out(third));
  std::optional<Pool::Lease> owners{*pool.acquire()};
  owners.reset();
  // Once another holds one, none takes more than two: the one that greedy gives back is free
  // to the others, not to greedy.
  held.pop_front();
  EXPECT_TRUE(times_out(greedy));
  held.push_back(*pool.acquire(third));
  EXPECT_TRUE(times_out(modest));
  held.push_back(*pool.acquire());

  // Once one is free, whoever holds fewer gets it, however long the other has been waiting.
  Pool shared = make({.size = 5, .acquire_timeout = 5s});
  const auto greedy_holds = *shared.acquire(greedy);
  std::optional<Pool::Lease> owner_holds[4]{*shared.acquire(), *shared.acquire(), *shared.acquire(),
                                            *shared.acquire()};
  std::vector<std::string> served;
  std::mutex serving;
  const auto wait = [&](Borrower borrower, const char* name) {
    return std::async(std::launch::async, [&, borrower, name] {
      auto lease = shared.acquire(borrower);
      const std::scoped_lock lock(serving);
      served.push_back(name);
    });
  };
  auto greedy_waits = wait(greedy, "greedy");
  std::this_thread::sleep_for(20ms);
  auto modest_waits = wait(modest, "modest");
  std::this_thread::sleep_for(20ms);
  owner_holds[0].reset();
  modest_waits.get();
  owner_holds[1].reset();
  greedy_waits.get();
  EXPECT_THAT(served, testing::ElementsAre("modest", "greedy"));
}

TEST_F(PoolTest, IdleAndOldConnectionsAreClosedUnasked) {
  for (const PoolSettings settings : {PoolSettings{.max_lifetime = 5ms}, {.idle_timeout = 5ms}}) {
    Pool pool = make(settings);
    pool.acquire()->mark_clean();
    for (int tries = 0; tries < 5000 && file_is_open(); ++tries) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(file_is_open());
  }
}

TEST_F(PoolTest, CloseWaitsForRunningWorkAndAbortEndsIt) {
  Pool pool = make({});
  auto work = std::async([lease = *pool.acquire()]() mutable {
    const Pool::Lease own = std::move(lease);
    return own->run(endless).has_value();
  });
  auto closing = std::async([&] { pool.close(); });
  EXPECT_EQ(closing.wait_for(20ms), std::future_status::timeout);
  pool.abort();
  closing.get();
  EXPECT_FALSE(file_is_open());
  EXPECT_FALSE(work.get());
  EXPECT_FALSE(pool.acquire());
}

/// Parked waits on a pool, and what each was handed, in the order they were resumed.
class Parked {
 public:
  Parked(Pool& pool, base::Workers& workers) : pool_(pool), workers_(workers) {}

  /// Parks a wait that notes its lease and keeps it until `release` lets the next one have it.
  std::shared_ptr<Pool::Parking> park(int name, Borrower borrower = {}) {
    auto parking = std::make_shared<Pool::Parking>();
    pool_.acquire_parked(
        borrower, workers_, parking, [this, name](DriverResult<Pool::Lease> lease) {
          const std::scoped_lock lock(mutex_);
          resumed_.push_back(
              {name, lease ? "" : lease.error().message, std::this_thread::get_id()});
          if (lease) {
            lease->mark_clean();
            held_.emplace(name, *std::move(lease));
          }
          changed_.notify_all();
        });
    return parking;
  }

  void release(int name) {
    std::optional<Pool::Lease> lease;
    const std::scoped_lock lock(mutex_);
    const auto held = held_.find(name);
    ASSERT_NE(held, held_.end()) << name;
    lease.emplace(std::move(held->second));
    held_.erase(held);
  }

  struct Resumed {
    int name;
    std::string error;
    std::thread::id thread;
    bool operator==(const Resumed&) const = default;
  };
  /// Once `count` have been resumed.
  std::vector<Resumed> resumed(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return resumed_.size() >= count; });
    return resumed_;
  }
  std::vector<int> names(std::size_t count) {
    std::vector<int> names;
    for (const Resumed& one : resumed(count)) names.push_back(one.name);
    return names;
  }

 private:
  Pool& pool_;
  base::Workers& workers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, Pool::Lease> held_;
  std::vector<Resumed> resumed_;
};

// Parked waits take no thread: the worker that gives a connection back runs the next wait on it,
// once its own job is over, and the one after that runs on the same thread when that gives it back.
TEST_F(PoolTest, TheWorkerThatGivesAConnectionBackRunsTheNextParkedWaitOnIt) {
  Pool pool = make({.size = 1});
  base::Workers workers;
  std::vector<std::thread::id> resumed_on;
  std::mutex mutex;
  std::thread::id giving_back;
  std::atomic<bool> job_over = false;
  std::latch all_resumed(4);
  workers.run([&] {
    giving_back = std::this_thread::get_id();
    {
      Pool::Lease lease = *pool.acquire();
      lease.mark_clean();
      for (int wait = 0; wait < 4; ++wait) {
        pool.acquire_parked({}, workers, std::make_shared<Pool::Parking>(),
                            [&](DriverResult<Pool::Lease> handed) {
                              ASSERT_TRUE(handed) << handed.error().message;
                              handed->mark_clean();
                              EXPECT_TRUE(job_over) << "resumed inside the job that handed it over";
                              const std::scoped_lock lock(mutex);
                              resumed_on.push_back(std::this_thread::get_id());
                              all_resumed.count_down();
                            });
      }
    }
    job_over = true;
  });
  all_resumed.wait();
  workers.finish();
  EXPECT_EQ(resumed_on, std::vector<std::thread::id>(4, giving_back));

  // With one free, a wait is resumed at once on the thread that parks it.
  Parked parked(pool, workers);
  parked.park(1);
  EXPECT_EQ(parked.resumed(1).front().thread, std::this_thread::get_id());
}

// Parked waits keep the shares and the order of those that wait on threads: whoever holds fewest
// first, among equals the first to come, and no borrower alone takes the last it may.
TEST_F(PoolTest, ParkedWaitsAreServedInTheFairOrder) {
  Pool pool = make({.size = 5, .acquire_timeout = 10min});
  base::Workers workers;
  Parked parked(pool, workers);
  const Borrower greedy{base::Uuid::random()}, modest{base::Uuid::random()};
  std::list<Pool::Lease> greedys;
  for (int i = 0; i < 3; ++i) greedys.push_back(*pool.acquire(greedy));
  std::list<Pool::Lease> owners;
  owners.push_back(*pool.acquire());
  // All five taken: greedy waits for a fourth, then modest for a first, then greedy again.
  parked.park(1, greedy);
  owners.push_back(*pool.acquire());
  parked.park(2, modest);
  parked.park(3, greedy);
  owners.pop_front();
  EXPECT_EQ(parked.names(1), std::vector{2});
  parked.release(2);
  // The one that modest gave back stays free: greedy holds three, and one is kept for the next.
  owners.pop_front();
  std::optional<Pool::Lease> next{*pool.acquire(modest)};
  next.reset();
  greedys.pop_back();
  EXPECT_EQ(parked.names(2), (std::vector{2, 1}));
  greedys.pop_back();
  EXPECT_EQ(parked.names(3), (std::vector{2, 1, 3}));
  for (const auto& resumed : parked.resumed(3)) EXPECT_EQ(resumed.error, "");
  workers.finish();
}

// A parked wait that is stopped, times out or finds the pool closed is told why, once, on one of
// its workers; whoever waited behind it is served as if it had never come.
TEST_F(PoolTest, AParkedWaitThatEndsWithoutAConnectionIsToldWhyAndKeepsNobodyWaiting) {
  struct Case {
    const char* ending;
    std::function<void(Pool&, const std::shared_ptr<Pool::Parking>&)> end;
    std::string told;
  };
  const std::vector<Case> cases{
      {"stopped", [](Pool& pool, const auto& parking) { pool.stop_parked(parking); },
       "stopped before a connection was free"},
      {"timed out", [](Pool&, const auto&) {}, "timed out waiting for a free connection"},
      {"closed", [](Pool& pool, const auto&) { pool.abort(); }, "the connection was closed"},
  };
  for (const Case& ending : cases) {
    const bool times_out = ending.told.contains("timed out");
    Pool pool = make({.size = 1, .acquire_timeout = times_out ? 20ms : 10min});
    base::Workers workers("test-pool");
    Parked parked(pool, workers);
    std::optional<Pool::Lease> held{*pool.acquire()};
    held->mark_clean();
    const auto parking = parked.park(1);
    ending.end(pool, parking);
    const auto resumed = parked.resumed(1);
    EXPECT_EQ(resumed.front().error, ending.told) << ending.ending;
    EXPECT_NE(resumed.front().thread, std::this_thread::get_id()) << ending.ending;
    // Those behind it would time out as well.
    if (times_out || ending.told.contains("closed")) continue;
    parked.park(2);
    held.reset();
    EXPECT_EQ(parked.names(2), (std::vector{1, 2})) << ending.ending;
    // Stopped again once served, it changes nothing.
    pool.stop_parked(parking);
    parked.release(2);
    EXPECT_TRUE(pool.acquire()) << ending.ending;
    workers.finish();
    EXPECT_EQ(parked.resumed(2).size(), 2U) << ending.ending;
  }
}

// Stops that come as the waits are served, from other threads: every wait is resumed exactly once,
// no more than the pool's size hold a connection at once, and none is lost.
TEST_F(PoolTest, ParkedWaitsStoppedAsTheyAreServedAreResumedOnceAndLoseNoConnection) {
  Pool pool = make({.size = 2, .trusted_for = 0s});
  std::atomic<int> holders = 0;
  std::atomic<int> served = 0;
  constexpr int kWaits = 2000;
  std::vector<std::atomic<int>> resumed(kWaits);
  std::latch all_resumed(kWaits);
  {
    base::Workers workers;
    for (int wait = 0; wait < kWaits; ++wait) {
      workers.run([&, wait] {
        auto parking = std::make_shared<Pool::Parking>();
        pool.acquire_parked({}, workers, parking, [&, wait](DriverResult<Pool::Lease> lease) {
          ++resumed[wait];
          if (lease) {
            ++served;
            EXPECT_LE(++holders, 2);
            lease->mark_clean();
            --holders;
          }
          all_resumed.count_down();
        });
        if (wait % 2 == 1) pool.stop_parked(parking);
      });
    }
    all_resumed.wait();
  }
  for (const auto& times : resumed) EXPECT_EQ(times, 1);
  EXPECT_GE(served, kWaits / 2);
  std::vector<Pool::Lease> all;
  for (int i = 0; i < 2; ++i) {
    auto lease = pool.acquire();
    ASSERT_TRUE(lease) << lease.error().message;
    all.push_back(*std::move(lease));
  }
}

/// Pools over a server that answers a connection only once the test sets `answer`, and then
/// refuses it.
class PoolAbort : public testing::Test {
 protected:
  Pool unanswered(PoolSettings settings) {
    return Pool(
        [answered = answer->get_future().share()]() -> OpenedConnection {
          answered.wait();
          return driver_error("no answer");
        },
        settings);
  }

  const std::shared_ptr<std::promise<void>> answer = std::make_shared<std::promise<void>>();
};

TEST_F(PoolAbort, StopsWaitingForAConnectionThatIsOpening) {
  // No driver can be stopped while it connects to a server that never answers.
  Pool pool = unanswered({});
  auto acquiring = std::async(std::launch::async, [&] { return pool.acquire(); });
  EXPECT_EQ(acquiring.wait_for(50ms), std::future_status::timeout);
  pool.abort();
  const bool stopped_waiting = acquiring.wait_for(10s) == std::future_status::ready;
  answer->set_value();
  EXPECT_TRUE(stopped_waiting);
  EXPECT_EQ(acquiring.get().error().message, "the connection was closed");
}

TEST_F(PoolAbort, TheAcquireTimeoutCoversOpeningAConnection) {
  // As a driver whose own timeout counts once for each address that a name has.
  Pool pool = unanswered({.acquire_timeout = 100ms});
  auto acquiring = std::async(std::launch::async, [&] { return pool.acquire(); });
  const bool gave_up = acquiring.wait_for(10s) == std::future_status::ready;
  answer->set_value();
  ASSERT_TRUE(gave_up);
  const DriverError error = acquiring.get().error();
  EXPECT_EQ(error.message, "timed out opening a connection");
  EXPECT_EQ(error.cause, DriverError::Cause::Connecting);
}

// A borrower that stops waiting while its connection opens gives its slot back at once, and its
// share of the pool with it; the opening thread closes what it opens once it can.
TEST_F(PoolTest, AStopWhileAConnectionOpensFreesItsSlotAtOnce) {
  ASSERT_TRUE(base::write_file(path, ""));
  // The first open hangs, as on a server that never answers; the next opens at once.
  const auto answer = std::make_shared<std::promise<void>>();
  const auto opens = std::make_shared<std::atomic<int>>(0);
  const auto opened_late = std::make_shared<std::atomic<bool>>(false);
  Pool pool(
      [answered = answer->get_future().share(), opens, opened_late,
       path = path]() -> OpenedConnection {
        const bool first = ++*opens == 1;
        if (first) answered.wait();
        OpenedConnection opened = connect_sqlite(path);
        if (first) *opened_late = true;
        return opened;
      },
      {.size = 1, .acquire_timeout = 10min});
  std::atomic<bool> stopped = false;
  auto waiting = std::async(std::launch::async,
                            [&] { return pool.acquire(Borrower{base::Uuid::random()}, &stopped); });
  while (*opens == 0) std::this_thread::sleep_for(1ms);
  stopped = true;
  pool.wake_waiters();
  const bool gave_up = waiting.wait_for(30s) == std::future_status::ready;
  if (!gave_up) answer->set_value();
  ASSERT_TRUE(gave_up) << "it waited for the open";
  EXPECT_EQ(waiting.get().error().message, "stopped before a connection was open");

  auto other = pool.acquire(Borrower{base::Uuid::random()});
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(*opens, 2);
  answer->set_value();
  other = driver_error("dropped");
  while (!*opened_late) std::this_thread::sleep_for(1ms);
  // The opening thread has yet to hand the connection back; one that kept it would for ever.
  for (int tries = 0; tries < 30'000 && file_is_open(); ++tries) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(file_is_open()) << "the connection that opened late was kept";
}

/// Listens and never accepts: a connection to it completes, and then hears nothing.
class SilentServer {
 public:
  SilentServer() {
    sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(socket_.get(), 8), 0);
    getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }

  std::uint16_t port() const { return port_; }

 private:
  base::UniqueFd socket_{socket(AF_INET, SOCK_STREAM, 0)};
  std::uint16_t port_ = 0;
};

TEST(Pools, AbortingStopsWaitingForAPoolThatIsConnecting) {
  const test::TempDir temp;
  const auto store = test::must(store::Store::open(temp / "store", test::memory_secret_store()));
  const SilentServer silent;
  Pools pools(*store);
  const store::ConnectionConfig config{.id = store::ConnectionId::random(),
                                       .name = "silent",
                                       .dialect = quillet_data::Dialect::Postgres,
                                       .host = "127.0.0.1",
                                       .port = silent.port(),
                                       .user = "quillet",
                                       .database = "postgres",
                                       .ssl = store::SslMode::Disable};
  auto getting = std::async(std::launch::async, [&] { return pools.get(config); });
  EXPECT_EQ(getting.wait_for(100ms), std::future_status::timeout);
  pools.abort_all();
  // Far less than the driver's own connect timeout.
  ASSERT_EQ(getting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(getting.get().error().display(), "connection error: Quillet is quitting");
}

TEST(Pools, OnePoolServesARecordUntilItLeadsElsewhere) {
  const test::TempDir temp;
  const auto store = test::must(store::Store::open(temp / "store", test::memory_secret_store()));
  for (const char* name : {"a.db", "b.db"}) ASSERT_TRUE(base::write_file(temp / name, ""));
  Pools pools(*store);
  store::ConnectionConfig config{.id = store::ConnectionId::random(),
                                 .name = "a",
                                 .dialect = quillet_data::Dialect::Sqlite,
                                 .path = temp / "a.db"};
  const auto number = [&] { return test::must(pools.get(config)).pool_number(); };

  const std::uint64_t first = number();
  EXPECT_EQ(number(), first);
  config.name = "renamed";
  config.env = store::EnvTag::Production;
  config.host = "elsewhere";  // SQLite has no server.
  config.policy.access = quillet_policy::model::AgentAccess::ReadWrite;
  EXPECT_EQ(number(), first) << "the record still leads to the same file";
  config.path = temp / "b.db";
  const std::uint64_t second = number();
  EXPECT_NE(second, first);
  config.path = temp / "a.db";
  EXPECT_NE(number(), second);
  const std::uint64_t third = number();
  pools.drop(config.id);
  EXPECT_NE(number(), third);

  config.path = "";
  EXPECT_EQ(pools.get(config).error().display(),
            "config error: SQLite connection has no file path");
  config.path = temp / "a.db";
  const std::uint64_t fourth = number();
  std::vector<std::future<std::uint64_t>> calls;
  for (int i = 0; i < 8; ++i) calls.push_back(std::async(std::launch::async, number));
  for (auto& call : calls) EXPECT_EQ(call.get(), fourth);

  pools.abort_all();
  EXPECT_EQ(pools.get(config).error().display(), "connection error: Quillet is quitting");
}

}  // namespace
}  // namespace quillet_core::db
