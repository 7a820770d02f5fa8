#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/uuid.h"
#include "base/wakeup.h"
#include "base/workers.h"
#include "quillet_core/db/connection.h"

namespace quillet_core::db {

struct PoolSettings {
  std::size_t size = 5;
  /// For waiting for a free slot and opening a connection into it, together.
  Clock::duration acquire_timeout = connect_timeout;
  Clock::duration max_lifetime = std::chrono::minutes(30);
  Clock::duration idle_timeout = std::chrono::minutes(10);
  /// A connection that worked this recently, and has been quiet since, needs no ping.
  Clock::duration trusted_for = std::chrono::seconds(1);
  Clock::duration ping_timeout = std::chrono::seconds(5);
  /// A connection whose driver keeps more for its replies is closed once it is returned, rather
  /// than hold that memory while it idles.
  std::size_t kept_reply_buffer = 8 << 20;
};

/// On whose behalf a connection is borrowed, such as an agent's token. The nil id is the owner's.
struct Borrower {
  base::Uuid id;

  bool is_owner() const { return id == base::Uuid{}; }
  bool operator==(const Borrower&) const = default;
};

/// Where the time of the connections that guarded runs borrow went, summed over every such lease
/// that this process's pools have had back: how long a borrower keeps a connection beyond what its
/// statements need, which under many borrowers bounds how many calls a connection serves.
struct LeaseTimes {
  std::atomic<std::uint64_t> leases = 0;
  /// From the slot being handed over to its borrower taking it up: a borrower that waited as an
  /// object waits here for the thread that handed it over to end its own job.
  std::atomic<std::uint64_t> handed_ns = 0;
  /// From then until its first statement: the connection's check and the run's setting up.
  std::atomic<std::uint64_t> before_ns = 0;
  /// From the first statement sent to the last answer read, the guard's own among them.
  std::atomic<std::uint64_t> statements_ns = 0;
  /// From the last answer read until the connection is back in the pool.
  std::atomic<std::uint64_t> after_ns = 0;
};

/// Lends connections fairly: first to whoever holds the fewest, and in order of arrival among
/// equals. Borrowers other than the owner never hold the last one between them, nor any of them
/// more than half of the others' unless one more of those stays free. Its own thread closes those
/// that have been idle too long and cuts off those whose borrower's deadline has passed. A
/// connection opens on a thread of its own, which an abort stops waiting for, since no driver can
/// be stopped while it connects.
class Pool {
  struct Slot {
    /// Null while it is being opened.
    std::unique_ptr<Connection> connection;
    Clock::time_point opened_at;
    Clock::time_point returned_at;
    Clock::time_point deadline = Clock::time_point::max();
    bool severed = false;
    Borrower borrower;
    /// For `LeaseTimes`, while it is leased.
    Clock::time_point handed_at;
    Clock::time_point taken_up_at;
    Clock::time_point statements_from;
    Clock::time_point statements_to;
  };
  using Slots = std::list<Slot>;

 public:
  /// A borrowed connection. It is closed, not returned, unless `mark_clean` was called.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    ~Lease();

    Connection& operator*() const { return *slot_->connection; }
    Connection* operator->() const { return slot_->connection.get(); }

    /// Promises that the session is as it was found.
    void mark_clean() { clean_ = true; }
    /// The connection is severed if it is still borrowed then. Gives whether it has been already,
    /// which `was_severed` would say next.
    bool set_deadline(Clock::time_point deadline);
    bool was_severed() const;
    /// That its statements ran from `from` to `to`, which makes the lease count in `LeaseTimes`.
    void note_statements(Clock::time_point from, Clock::time_point to) {
      slot_->statements_from = from;
      slot_->statements_to = to;
    }

   private:
    friend class Pool;
    Lease(Pool& pool, Slots::iterator slot) : pool_(&pool), slot_(slot) {}

    Pool* pool_;
    Slots::iterator slot_;
    bool clean_ = false;
  };

  /// What ages connections: how long they have been open and idle. Waits and deadlines keep to
  /// the steady clock.
  using Now = std::function<Clock::time_point()>;

  /// `open` may outlive the pool, by as long as a connection that an abort stopped waiting for
  /// takes to open.
  Pool(std::function<OpenedConnection()> open, PoolSettings settings, Now now = Clock::now);
  /// No lease may outlive the pool.
  ~Pool();

  /// Waits no longer, for a free slot or for a connection to open into it, once `stopped` is set
  /// and `wake_waiters` has been called: the slot is free again at once, and a connection that was
  /// opening is left to its thread, which closes it.
  DriverResult<Lease> acquire(Borrower borrower = {}, const std::atomic<bool>* stopped = nullptr);
  /// Any thread.
  void wake_waiters();

  /// A borrower's wait that holds no thread, which `stop_parked` ends.
  struct Parking {
    /// Set under the pool's mutex.
    std::atomic<bool> stopped = false;
  };
  /// Given the lease, or why there is none.
  using Resume = std::move_only_function<void(DriverResult<Lease>)>;
  /// As `acquire`, but a borrower that has to wait waits as an object, in the same order as the
  /// threads that wait: with a slot free, `resume` runs here and now; otherwise the thread that
  /// frees a slot for it runs it once its own job is over, if it is one of `workers`, and one of
  /// them does if not, as with a wait that ends without a lease.
  void acquire_parked(Borrower borrower, base::Workers& workers,
                      const std::shared_ptr<Parking>& parking, Resume resume);
  /// Ends the wait of `parking` if it still waits: its `resume` is told it was stopped, and a
  /// slot handed to it as this came goes back to the next in line. Any thread.
  void stop_parked(const std::shared_ptr<Parking>& parking);

  /// Summed over every pool of this process.
  static const LeaseTimes& lease_times();

  /// Refuses further borrowers and waits for the present ones.
  void close();
  /// Refuses further borrowers, severs the connections of the present ones, and stops waiting for
  /// those that are opening.
  void abort();
  /// Severs the connections that borrowers other than the owner hold now, and refuses nobody.
  void sever_borrowed();
  /// After `now` has moved on by more than the steady clock: closes, before it returns, the idle
  /// connections that have become too old or been idle too long by it.
  void clock_changed();

 private:
  /// Each waits on a signal of its own, and whoever frees a slot hands it to the waiter that the
  /// fair order picks, under the pool's mutex: the waiter wakes with its slot and returns without
  /// taking the mutex again, where 32 borrowers would keep it waiting. The signal is given once
  /// the mutex is let go; by then the waiter may have stopped waiting, and finds its slot there
  /// when it takes the mutex to leave.
  struct Signal {
    /// Told `kServed` once its slot is set, and `kLookAgain` to find the pool closed or its wait
    /// stopped.
    base::Wakeup wakeup;
    /// Set under the pool's mutex.
    std::optional<Slots::iterator> slot;
  };
  static constexpr std::uint32_t kServed = 1;
  static constexpr std::uint32_t kLookAgain = 2;
  /// A wait that holds no thread.
  struct Parked {
    std::shared_ptr<Parking> parking;
    base::Workers* workers = nullptr;
    Resume resume;
    Clock::time_point give_up_at;
  };
  /// A thread that waits has a signal, a parked wait none.
  struct Waiter {
    Borrower borrower;
    std::shared_ptr<Signal> signal;
    std::optional<Parked> parked;
  };
  using Waiters = std::list<Waiter>;
  /// A parked wait that is over, with the lease handed to it or why it ended without one.
  struct Handed {
    Parked parked;
    DriverResult<Lease> lease;
  };
  /// What to do once the mutex is let go: the waiting threads to signal and the parked waits to
  /// resume.
  struct Wakes {
    std::vector<std::shared_ptr<Signal>> signals;
    std::list<Handed> handed;
  };
  struct Opening;

  DriverResult<Lease> wait_for_slot(Borrower borrower, Clock::time_point give_up_at,
                                    const std::atomic<bool>* stopped);
  /// With the mutex held: the waiter to serve now, if a slot is free for one.
  Waiters::iterator next_waiter();
  /// With the mutex held, after the slots or the waiters changed: hands each free slot to the
  /// waiter it is for, and gives the signals to give once the mutex is let go.
  [[nodiscard]] Wakes serve_waiters();
  /// Once the mutex is let go: a parked wait handed its lease resumes on the thread that handed it
  /// over, once that thread's job is done.
  void tell(Wakes wakes);
  /// With the mutex held: signals every waiting thread at once, to find the pool closed or its
  /// wait stopped, and ends the parked waits once the pool is closed.
  [[nodiscard]] Wakes wake_all();
  /// The slot's connection checked, or opened afresh, for a borrower that `stopped` hasn't given
  /// up; a slot handed over as it stopped goes back as it came, to whoever waits next.
  DriverResult<Lease> ready(Lease lease, Clock::time_point give_up_at,
                            const std::atomic<bool>* stopped);
  std::size_t held_by(const Borrower& borrower) const;
  DriverResult<> open_into(Slot& slot, Clock::time_point give_up_at,
                           const std::atomic<bool>* stopped);
  /// What `open_` gives, unless the pool is aborted, `stopped` is set or `give_up_at` passes first.
  OpenedConnection open_unless_aborted(Clock::time_point give_up_at,
                                       const std::atomic<bool>* stopped);
  bool still_works(Lease& lease) const;
  void release(Slots::iterator slot, bool clean);
  /// By `now_`.
  Clock::time_point retires_at(const Slot& slot) const;
  /// With the mutex held: the pool's thread looks again no later than `time`, by the steady clock.
  void keep_no_later_than(Clock::time_point time);
  /// The same, for when `slot` retires by `now_`.
  void keep_until_retired(const Slot& slot);
  /// With the mutex held: severs what is past its deadline, ends the parked waits that have waited
  /// too long into `ended`, and takes out the idle connections to close, which the caller closes
  /// once it has let the mutex go.
  Slots tend(Wakes& ended);
  void keep();

  const std::function<OpenedConnection()> open_;
  const PoolSettings settings_;
  const Now now_;

  std::mutex mutex_;
  Slots idle_;  // The most recently used first, so that spare ones age out.
  Slots leased_;
  Waiters waiting_;
  std::list<std::shared_ptr<Opening>> openings_;
  bool closed_ = false;
  bool aborted_ = false;
  /// For `close`, which waits for the leased slots to come back.
  std::condition_variable slots_changed_;

  bool keeper_ends_ = false;
  Clock::time_point keeper_wakes_at_ = Clock::time_point::max();
  std::condition_variable keeper_alarm_;
  std::thread keeper_;
};

}  // namespace quillet_core::db
