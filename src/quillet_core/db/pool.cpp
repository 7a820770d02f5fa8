#include "quillet_core/db/pool.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include <pthread.h>

#include "base/fatal.h"
#include "base/try.h"

namespace quillet_core::db {
namespace {

constexpr Clock::time_point never = Clock::time_point::max();
constexpr const char* closed_message = "the connection was closed";
constexpr const char* kStoppedWaiting = "stopped before a connection was free";
constexpr const char* kWaitedTooLong = "timed out waiting for a free connection";

LeaseTimes lease_totals;

std::uint64_t nanoseconds(Clock::duration span) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(span).count(), 0));
}

}  // namespace

/// Shared by a connection's opening thread and the borrower waiting for it, either of which may
/// be the last to let go, and so close the connection.
struct Pool::Opening {
  std::mutex mutex;
  std::condition_variable settled;
  std::optional<OpenedConnection> opened;
  bool abandoned = false;
};

Pool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), slot_(other.slot_), clean_(other.clean_) {}

Pool::Lease::~Lease() {
  if (pool_) pool_->release(slot_, clean_);
}

bool Pool::Lease::set_deadline(Clock::time_point deadline) {
  const std::scoped_lock lock(pool_->mutex_);
  slot_->deadline = deadline;
  pool_->keep_no_later_than(deadline);
  return slot_->severed;
}

bool Pool::Lease::was_severed() const {
  const std::scoped_lock lock(pool_->mutex_);
  return slot_->severed;
}

Pool::Pool(std::function<OpenedConnection()> open, PoolSettings settings, Now now)
    : open_(std::move(open)),
      settings_(settings),
      now_(std::move(now)),
      keeper_([this] { keep(); }) {}

Pool::~Pool() {
  {
    const std::scoped_lock lock(mutex_);
    keeper_ends_ = true;
  }
  keeper_alarm_.notify_one();
  keeper_.join();
}

DriverResult<Pool::Lease> Pool::acquire(Borrower borrower, const std::atomic<bool>* stopped) {
  const Clock::time_point give_up_at = Clock::now() + settings_.acquire_timeout;
  TRY_ASSIGN(Lease lease, wait_for_slot(borrower, give_up_at, stopped));
  return ready(std::move(lease), give_up_at, stopped);
}

DriverResult<Pool::Lease> Pool::ready(Lease lease, Clock::time_point give_up_at,
                                      const std::atomic<bool>* stopped) {
  lease.slot_->taken_up_at = Clock::now();
  if (stopped && stopped->load()) {
    lease.mark_clean();
    return driver_error(kStoppedWaiting);
  }
  if (!lease.slot_->connection || !still_works(lease)) {
    TRY(open_into(*lease.slot_, give_up_at, stopped));
  }
  return lease;
}

void Pool::wake_waiters() {
  Wakes wakes;
  {
    const std::scoped_lock lock(mutex_);
    wakes = wake_all();
    for (const auto& opening : openings_) {
      const std::scoped_lock settling(opening->mutex);
      opening->settled.notify_all();
    }
  }
  tell(std::move(wakes));
}

void Pool::acquire_parked(Borrower borrower, base::Workers& workers,
                          const std::shared_ptr<Parking>& parking, Resume resume) {
  const Clock::time_point give_up_at = Clock::now() + settings_.acquire_timeout;
  std::unique_lock lock(mutex_);
  if (closed_ || parking->stopped) {
    lock.unlock();
    return resume(driver_error(closed_ ? closed_message : kStoppedWaiting));
  }
  const auto place = waiting_.emplace(waiting_.end());
  place->borrower = borrower;
  place->parked = Parked{.parking = parking,
                         .workers = &workers,
                         .resume = std::move(resume),
                         .give_up_at = give_up_at};
  Wakes wakes = serve_waiters();
  // Served at once, it goes on here rather than after this thread's job.
  std::list<Handed> own;
  const auto served = std::ranges::find(wakes.handed, parking,
                                        [](const Handed& handed) { return handed.parked.parking; });
  if (served != wakes.handed.end()) {
    own.splice(own.end(), wakes.handed, served);
  } else {
    keep_no_later_than(give_up_at);
  }
  lock.unlock();
  tell(std::move(wakes));
  for (Handed& handed : own) {
    handed.parked.resume(ready(*std::move(handed.lease), give_up_at, &parking->stopped));
  }
}

void Pool::stop_parked(const std::shared_ptr<Parking>& parking) {
  Wakes wakes;
  {
    const std::scoped_lock lock(mutex_);
    parking->stopped = true;
    const auto place = std::ranges::find_if(waiting_, [&](const Waiter& waiter) {
      return waiter.parked && waiter.parked->parking == parking;
    });
    if (place == waiting_.end()) return;
    Parked parked = *std::move(place->parked);
    waiting_.erase(place);
    // Whoever this one stood in front of may be next now.
    wakes = serve_waiters();
    wakes.handed.push_back({std::move(parked), driver_error(kStoppedWaiting)});
  }
  tell(std::move(wakes));
}

DriverResult<Pool::Lease> Pool::wait_for_slot(Borrower borrower, Clock::time_point give_up_at,
                                              const std::atomic<bool>* stopped) {
  const auto is_stopped = [&] { return stopped && stopped->load(); };
  std::unique_lock lock(mutex_);
  if (closed_) return driver_error(closed_message);
  const auto place = waiting_.emplace(waiting_.end());
  place->borrower = borrower;
  place->signal = std::make_shared<Signal>();
  const std::shared_ptr<Signal> own = place->signal;
  // With a slot free, it is this waiter's now, and more than one free serves the next too.
  Wakes wakes = serve_waiters();
  while (!own->slot) {
    const bool closed = closed_;
    if (closed || is_stopped() || Clock::now() >= give_up_at) {
      waiting_.erase(place);
      // Whoever this one stood in front of may be next now.
      Wakes next = serve_waiters();
      lock.unlock();
      tell(std::move(wakes));
      tell(std::move(next));
      if (closed) return driver_error(closed_message);
      if (is_stopped()) return driver_error(kStoppedWaiting);
      return driver_error(kWaitedTooLong);
    }
    // What woke it last was another's stop, or nothing.
    own->wakeup.reset();
    lock.unlock();
    tell(std::exchange(wakes, {}));
    if (own->wakeup.wait_until(give_up_at) == kServed) break;
    lock.lock();
  }
  if (lock.owns_lock()) lock.unlock();
  tell(std::move(wakes));
  return Lease(*this, *own->slot);
}

Pool::Waiters::iterator Pool::next_waiter() {
  if (leased_.size() >= settings_.size) return waiting_.end();
  // The others leave the owner one connection between them. Of the rest, each may hold half, and
  // one that holds its half takes another only while one more stays free: a lone borrower uses
  // all but one, and whoever comes next finds that one, so that no borrower's long statements
  // keep another, or the owner, from having one.
  const std::size_t lent = settings_.size - 1;
  const std::size_t most_each = (lent + 1) / 2;
  const std::size_t held_by_others = leased_.size() - held_by({});
  const std::size_t free_to_others =
      std::min(settings_.size - leased_.size(), lent - std::min(held_by_others, lent));
  const auto may_take = [&](const Borrower& borrower, std::size_t held) {
    return borrower.is_owner() || settings_.size == 1 ||
           (held < most_each ? free_to_others > 0 : free_to_others > 1);
  };
  auto next = waiting_.end();
  std::size_t fewest = 0;
  // In order of arrival, so the first who holds none is the one: under many borrowers that is
  // nearly always the first in line, and the pool's lock isn't held for a look at them all.
  for (auto other = waiting_.begin(); other != waiting_.end(); ++other) {
    const std::size_t held = held_by(other->borrower);
    if (!may_take(other->borrower, held)) continue;
    if (next == waiting_.end() || held < fewest) next = other, fewest = held;
    if (fewest == 0) break;
  }
  return next;
}

Pool::Wakes Pool::serve_waiters() {
  Wakes wakes;
  if (closed_) return wakes;
  for (auto next = next_waiter(); next != waiting_.end(); next = next_waiter()) {
    if (idle_.empty()) idle_.emplace_front();
    leased_.splice(leased_.begin(), idle_, idle_.begin());
    leased_.front().borrower = next->borrower;
    leased_.front().handed_at = Clock::now();
    if (next->parked) {
      wakes.handed.push_back({*std::move(next->parked), Lease(*this, leased_.begin())});
    } else {
      next->signal->slot = leased_.begin();
      wakes.signals.push_back(std::move(next->signal));
    }
    waiting_.erase(next);
  }
  return wakes;
}

void Pool::tell(Wakes wakes) {
  for (const auto& waiter : wakes.signals) waiter->wakeup.tell(kServed);
  for (Handed& handed : wakes.handed) {
    base::Workers& workers = *handed.parked.workers;
    workers.run_next([this, handed = std::move(handed)]() mutable {
      Parked& parked = handed.parked;
      if (!handed.lease) return parked.resume(std::move(handed.lease));
      parked.resume(ready(*std::move(handed.lease), parked.give_up_at, &parked.parking->stopped));
    });
  }
}

Pool::Wakes Pool::wake_all() {
  Wakes wakes;
  for (auto next = waiting_.begin(); next != waiting_.end();) {
    const auto waiter = next++;
    if (!waiter->parked) {
      waiter->signal->wakeup.tell(kLookAgain);
    } else if (closed_) {
      wakes.handed.push_back({*std::move(waiter->parked), driver_error(closed_message)});
      waiting_.erase(waiter);
    }
  }
  return wakes;
}

std::size_t Pool::held_by(const Borrower& borrower) const {
  return std::ranges::count(leased_, borrower, &Slot::borrower);
}

DriverResult<> Pool::open_into(Slot& slot, Clock::time_point give_up_at,
                               const std::atomic<bool>* stopped) {
  std::unique_ptr<Connection> dead;
  // It stays its borrower's, handed over and taken up when it was.
  const auto taken = [borrower = slot.borrower, handed_at = slot.handed_at,
                      taken_up_at = slot.taken_up_at] {
    return Slot{.borrower = borrower, .handed_at = handed_at, .taken_up_at = taken_up_at};
  };
  {
    const std::scoped_lock lock(mutex_);
    dead = std::exchange(slot, taken()).connection;
  }
  dead.reset();

  OpenedConnection opened = open_unless_aborted(give_up_at, stopped);
  if (!opened) opened.error().cause = DriverError::Cause::Connecting;
  TRY_ASSIGN(auto connection, std::move(opened));

  const std::scoped_lock lock(mutex_);
  if (aborted_) return driver_error(closed_message);
  slot = taken();
  slot.connection = std::move(connection);
  slot.opened_at = now_();
  return {};
}

OpenedConnection Pool::open_unless_aborted(Clock::time_point give_up_at,
                                           const std::atomic<bool>* stopped) {
  const auto opening = std::make_shared<Opening>();
  std::list<std::shared_ptr<Opening>>::iterator place;
  {
    const std::scoped_lock lock(mutex_);
    if (aborted_) return driver_error(closed_message);
    place = openings_.insert(openings_.end(), opening);
  }
  try {
    std::thread([open = open_, opening] {
      pthread_setname_np(pthread_self(), "quillet-connect");
      OpenedConnection opened = open();
      const std::scoped_lock lock(opening->mutex);
      opening->opened = std::move(opened);
      opening->settled.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // Out of threads: this one connects, as it would without an abort to heed.
    opening->opened = open_();
  }

  std::unique_lock lock(opening->mutex);
  const auto is_stopped = [&] { return stopped && stopped->load(); };
  // A driver's own connect timeout counts per address, and a name can have several.
  const bool settled = opening->settled.wait_until(
      lock, give_up_at, [&] { return opening->opened || opening->abandoned || is_stopped(); });
  OpenedConnection opened = driver_error(closed_message);
  if (opening->opened) {
    opened = *std::exchange(opening->opened, std::nullopt);
  } else {
    // Left to the opening thread, which closes what it opens.
    opening->abandoned = true;
    if (is_stopped()) {
      opened = driver_error("stopped before a connection was open");
    } else if (!settled) {
      opened = driver_error("timed out opening a connection");
    }
  }
  lock.unlock();
  const std::scoped_lock pool_lock(mutex_);
  openings_.erase(place);
  return opened;
}

bool Pool::still_works(Lease& lease) const {
  const Clock::time_point now = now_();
  if (now >= retires_at(*lease.slot_)) return false;
  if (now - lease.slot_->returned_at < settings_.trusted_for && lease->is_quiet()) return true;
  lease.set_deadline(Clock::now() + settings_.ping_timeout);
  const bool answered = lease->ping().has_value();
  lease.set_deadline(never);
  return answered;
}

const LeaseTimes& Pool::lease_times() {
  return lease_totals;
}

void Pool::release(Slots::iterator slot, bool clean) {
  if (slot->statements_to != Clock::time_point{}) {
    constexpr auto kRelaxed = std::memory_order_relaxed;
    lease_totals.leases.fetch_add(1, kRelaxed);
    lease_totals.handed_ns.fetch_add(nanoseconds(slot->taken_up_at - slot->handed_at), kRelaxed);
    lease_totals.before_ns.fetch_add(nanoseconds(slot->statements_from - slot->taken_up_at),
                                     kRelaxed);
    lease_totals.statements_ns.fetch_add(nanoseconds(slot->statements_to - slot->statements_from),
                                         kRelaxed);
    lease_totals.after_ns.fetch_add(nanoseconds(Clock::now() - slot->statements_to), kRelaxed);
    slot->statements_to = {};
  }
  std::unique_lock lock(mutex_);
  slot->deadline = never;
  if (clean && !closed_ && !slot->severed && slot->connection && slot->connection->is_intact() &&
      slot->connection->reply_buffer() <= settings_.kept_reply_buffer) {
    slot->returned_at = now_();
    idle_.splice(idle_.begin(), leased_, slot);
    keep_until_retired(*slot);
  } else {
    // The slot stays taken until its connection is really gone, which `close` relies on.
    std::unique_ptr<Connection> discarded = std::move(slot->connection);
    const bool severed = slot->severed;
    lock.unlock();
    // A server doesn't notice that we hung up, and would run a statement of ours to its end.
    if (severed && discarded) discarded->cancel_statement();
    discarded.reset();
    lock.lock();
    leased_.erase(slot);
  }
  Wakes wakes = serve_waiters();
  slots_changed_.notify_all();
  lock.unlock();
  tell(std::move(wakes));
}

void Pool::close() {
  Slots closing;  // Declared first, so that the connections close outside the lock.
  std::unique_lock lock(mutex_);
  closed_ = true;
  closing.swap(idle_);
  Wakes ended = wake_all();
  lock.unlock();
  tell(std::move(ended));
  lock.lock();
  slots_changed_.wait(lock, [&] { return leased_.empty(); });
}

void Pool::abort() {
  std::unique_lock lock(mutex_);
  closed_ = aborted_ = true;
  for (Slot& slot : leased_) {
    if (slot.connection) slot.connection->sever();
    slot.severed = true;
  }
  for (const auto& opening : openings_) {
    const std::scoped_lock settling(opening->mutex);
    opening->abandoned = true;
    opening->settled.notify_all();
  }
  Wakes ended = wake_all();
  slots_changed_.notify_all();
  lock.unlock();
  tell(std::move(ended));
}

void Pool::sever_borrowed() {
  const std::scoped_lock lock(mutex_);
  for (Slot& slot : leased_) {
    if (slot.borrower.is_owner() || !slot.connection) continue;
    slot.connection->sever();
    slot.severed = true;
  }
}

Clock::time_point Pool::retires_at(const Slot& slot) const {
  return std::min(slot.opened_at + settings_.max_lifetime,
                  slot.returned_at + settings_.idle_timeout);
}

void Pool::keep_no_later_than(Clock::time_point time) {
  // Under steady traffic each new time is later than the one awaited, so the keeper sleeps on.
  if (time >= keeper_wakes_at_) return;
  keeper_wakes_at_ = time;
  keeper_alarm_.notify_one();
}

void Pool::keep_until_retired(const Slot& slot) {
  keep_no_later_than(Clock::now() + std::max(retires_at(slot) - now_(), Clock::duration::zero()));
}

Pool::Slots Pool::tend(Wakes& ended) {
  const Clock::time_point now = Clock::now();
  const Clock::time_point aged_to = now_();
  keeper_wakes_at_ = never;
  bool gave_up = false;
  for (auto next = waiting_.begin(); next != waiting_.end();) {
    const auto waiter = next++;
    if (!waiter->parked) continue;
    if (waiter->parked->give_up_at > now) {
      keeper_wakes_at_ = std::min(keeper_wakes_at_, waiter->parked->give_up_at);
      continue;
    }
    ended.handed.push_back({*std::move(waiter->parked), driver_error(kWaitedTooLong)});
    waiting_.erase(waiter);
    gave_up = true;
  }
  if (gave_up) {
    Wakes next = serve_waiters();
    std::ranges::move(next.signals, std::back_inserter(ended.signals));
    ended.handed.splice(ended.handed.end(), next.handed);
  }
  for (Slot& slot : leased_) {
    if (slot.deadline <= now) {
      // Only a lease sets a deadline, and a slot has one once its connection is open.
      base::require(slot.connection != nullptr, "a connection being opened has a deadline");
      slot.connection->sever();
      slot.severed = true;
      slot.deadline = never;
    }
    keeper_wakes_at_ = std::min(keeper_wakes_at_, slot.deadline);
  }
  Slots retired;
  for (auto next = idle_.begin(); next != idle_.end();) {
    const auto slot = next++;
    if (retires_at(*slot) <= aged_to) {
      retired.splice(retired.end(), idle_, slot);
    } else {
      keep_until_retired(*slot);
    }
  }
  return retired;
}

void Pool::clock_changed() {
  Slots retired;  // Declared first, so that the connections close outside the lock.
  Wakes ended;
  {
    const std::scoped_lock lock(mutex_);
    retired = tend(ended);
    keeper_alarm_.notify_one();
  }
  tell(std::move(ended));
}

void Pool::keep() {
  pthread_setname_np(pthread_self(), "quillet-pool");
  std::unique_lock lock(mutex_);
  while (!keeper_ends_) {
    if (Clock::now() < keeper_wakes_at_) {
      const Clock::time_point wake_at = keeper_wakes_at_;
      keeper_alarm_.wait_until(lock, wake_at);
      continue;
    }
    Wakes ended;
    Slots retired = tend(ended);
    lock.unlock();
    tell(std::move(ended));
    retired.clear();
    lock.lock();
  }
}

}  // namespace quillet_core::db
