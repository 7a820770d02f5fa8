/*
 * Carries chords from an application's configuration to the desktop, and activations back out
 * through a callback. The hub collects chords until a guard attaches, which puts an engine in this
 * thread's map, makes the thread the owner and registers the pending chords through
 * `Control::invoke`. Calls from other threads are queued and block their caller until the owner
 * thread drains them or the guard goes. Engines share one list of native registrations under its
 * own mutex, while hub and guard share the handlers.
 */
#include "weft/services/shortcuts/service.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace weft::shortcuts::service {
namespace {

using Kind = ShortcutError::Kind;

std::atomic<std::uint64_t> next_owner{1};
// Ids are unique across the process, so an engine can find its own entries in `native` by id
// alone.
std::atomic<ShortcutId> next_id{1};

/// What every engine of the process has registered with the desktop, so that no chord is taken
/// twice.
struct NativeEntry {
  ShortcutId id;
  Shortcut chord;
  std::string application;
};
std::mutex native_mutex;
std::vector<NativeEntry> native;

/// The engines of this thread, by their hub's owner key.
thread_local std::map<std::uint64_t, std::shared_ptr<Engine>> engines;

std::unexpected<ShortcutError> error(Kind kind, std::string detail = {}) {
  return std::unexpected(ShortcutError{kind, std::move(detail)});
}

// A failed exchange reloads `id`, so the limit is checked again before the next try: of two
// threads that both read 5, one takes 5 and the other retries with 6. The largest value is never
// handed out, which keeps the counter from wrapping to ids in use.
std::expected<ShortcutId, ShortcutError> take_id() {
  ShortcutId id = next_id.load();
  do {
    if (id == std::numeric_limits<ShortcutId>::max())
      return error(Kind::BackendFailed, "shortcut id space exhausted");
  } while (!next_id.compare_exchange_weak(id, id + 1));
  return id;
}

// The returned pointer shares ownership, so the engine outlives the call that uses it even if its
// map entry is erased meanwhile. The map is per thread: the lookup succeeds only on the thread
// that attached.
std::shared_ptr<Engine> engine_of(std::uint64_t owner_key) {
  const auto found = engines.find(owner_key);
  return found == engines.end() ? nullptr : found->second;
}

}  // namespace

std::expected<void, ShortcutError> Control::invoke(
    std::function<std::expected<void, ShortcutError>(Engine&)> closure) {
  std::unique_lock lock(mutex_);
  if (!owner_) return error(Kind::AppNotRunning);
  // The owner must run the call directly: if it queued the call, it would wait for a drain that
  // only it can do. The lock is released first, so the closure may itself call `invoke`.
  if (*owner_ == std::this_thread::get_id()) {
    const std::function<void()> waker = waker_;
    lock.unlock();
    const std::shared_ptr<Engine> engine = engine_of(owner_key_);
    if (!engine) return error(Kind::AppNotRunning);
    auto result = closure(*engine);
    if (waker) waker();
    return result;
  }

  std::promise<std::expected<void, ShortcutError>> reply;
  auto answer = reply.get_future();
  // The queued call owns the promise, so destroying the call without running it ends the wait
  // below with an exception. A call drained without an engine answers that the application is not
  // running.
  queue_.push_back(
      [reply = std::move(reply), closure = std::move(closure)](Engine* engine) mutable {
        reply.set_value(engine ? closure(*engine) : error(Kind::AppNotRunning));
      });
  const std::function<void()> waker = waker_;
  lock.unlock();
  // Woken only after the call is queued and the mutex is free, so the owner finds it and can take
  // the lock.
  if (waker) waker();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // The queue was dropped with the call in it: the window has gone.
    return error(Kind::AppNotRunning);
  }
}

Hub::Hub() : control_(std::make_shared<Control>(next_owner++)) {}

void Hub::add(std::expected<Shortcut, ShortcutError> chord, Handler handler) {
  const std::lock_guard lock(pending_mutex_);
  pending_.push_back({std::move(chord), std::move(handler)});
}

void Hub::set_name(std::string name) {
  const std::lock_guard lock(pending_mutex_);
  if (!name_) name_ = std::move(name);
}

std::expected<void, ShortcutError> Hub::fire(const Shortcut& chord) {
  return control_->invoke([chord](Engine& engine) { return engine.fire(chord); });
}

// Returns a copy, so the caller can run the handler without holding the map's mutex.
Handler Hub::handler(ShortcutId id) const {
  const std::lock_guard lock(*handlers_mutex_);
  const auto found = handlers_->find(id);
  return found == handlers_->end() ? nullptr : found->second;
}

std::vector<ShortcutError> Hub::errors() const {
  const std::lock_guard lock(errors_mutex_);
  return errors_;
}

void Hub::report(const ShortcutError& failure) {
  fmt::print(stderr, "weft: {}\n", failure.message());
  const std::lock_guard lock(errors_mutex_);
  errors_.push_back(failure);
}

// Holds the pending mutex throughout, so an `add` from another thread waits until attaching is
// over. A chord that fails is reported and skipped, and the others still register.
Guard Guard::attach(Hub& hub, std::function<void()> waker, bool virtual_only,
                    BackendFactory backend, Activate activate) {
  const std::lock_guard pending(hub.pending_mutex_);
  Control& control = *hub.control_;
  // The engine must be in the map before the owner is set, since `invoke` on the owner thread
  // fails without one.
  engines[control.owner_key()] = std::make_shared<Engine>(hub.name_.value_or(""), virtual_only,
                                                          std::move(backend), std::move(activate));
  {
    const std::lock_guard lock(control.mutex_);
    control.owner_ = std::this_thread::get_id();
    control.waker_ = std::move(waker);
  }

  // Made before any registration, so that leaving early by an exception still clears the owner and
  // the engine.
  Guard guard(hub.control_, hub.handlers_mutex_, hub.handlers_);
  for (Hub::Pending& entry : std::exchange(hub.pending_, {})) {
    if (!entry.chord) {
      hub.report(entry.chord.error());
      continue;
    }
    const Shortcut chord = *entry.chord;
    if (auto bare = chord.require_modifier(); !bare && !hub.bare_keys_) {
      hub.report(bare.error());
      continue;
    }
    const auto id = take_id();
    if (!id) {
      hub.report(id.error());
      continue;
    }
    {
      // The handler is stored before the chord is registered, so an activation finds it from the
      // first moment. A refused registration takes it out again.
      const std::lock_guard lock(*hub.handlers_mutex_);
      (*hub.handlers_)[*id] = std::move(entry.handler);
    }
    const auto registered =
        control.invoke([&](Engine& engine) { return engine.register_chord(*id, chord); });
    if (!registered) {
      {
        const std::lock_guard lock(*hub.handlers_mutex_);
        hub.handlers_->erase(*id);
      }
      hub.report(registered.error());
    }
  }
  return guard;
}

Guard::Guard(Guard&& other) noexcept
    : control_(std::move(other.control_)),
      handlers_mutex_(std::move(other.handlers_mutex_)),
      handlers_(std::move(other.handlers_)) {}

// Clearing the owner makes later calls fail at once. The queue is swapped out under the lock but
// destroyed after it, so waiting callers are released and their closures destroyed without the
// mutex held. A guard that was moved from has no control and does nothing.
Guard::~Guard() {
  if (!control_) return;
  std::deque<Control::Call> dropped;
  {
    const std::lock_guard lock(control_->mutex_);
    dropped.swap(control_->queue_);
    control_->owner_.reset();
    control_->waker_ = {};
  }
  dropped.clear();
  engines.erase(control_->owner_key());
  const std::lock_guard lock(*handlers_mutex_);
  handlers_->clear();
}

// Takes the whole queue in one swap and runs it unlocked, in order of arrival. Calls queued
// meanwhile wait for the next drain.
void Guard::drain() {
  std::deque<Control::Call> calls;
  {
    const std::lock_guard lock(control_->mutex_);
    calls.swap(control_->queue_);
  }
  if (calls.empty()) return;
  const std::shared_ptr<Engine> engine = engine_of(control_->owner_key());
  for (Control::Call& call : calls) call(engine.get());
}

void Guard::pressed(ShortcutId id) {
  if (const std::shared_ptr<Engine> engine = engine_of(control_->owner_key())) engine->pressed(id);
}

Engine::Engine(std::string name, bool virtual_only, BackendFactory backend, Activate activate)
    : name_(std::move(name)),
      virtual_only_(virtual_only),
      make_backend_(std::move(backend)),
      activate_(std::move(activate)) {}

Engine::~Engine() {
  // The backend goes before the shared entries, so no other engine sees the chords as free while
  // this backend still exists.
  backend_.reset();
  release();
}

void Engine::release() {
  const std::lock_guard lock(native_mutex);
  std::erase_if(native, [&](const NativeEntry& entry) { return registered_.contains(entry.id); });
  registered_.clear();
}

// Looks for the chord among this engine's own, then among those of the whole process, then asks
// the backend. It is recorded only after the backend accepts it, so a failure leaves no entry
// behind. A virtual engine skips the last two steps.
std::expected<void, ShortcutError> Engine::register_chord(ShortcutId id, const Shortcut& chord) {
  if (std::ranges::find(registered_, chord, &decltype(registered_)::value_type::second) !=
      registered_.end()) {
    return error(Kind::AlreadyRegistered);
  }
  if (!virtual_only_) {
    {
      const std::lock_guard lock(native_mutex);
      if (std::ranges::find(native, chord, &NativeEntry::chord) != native.end())
        return error(Kind::AlreadyRegistered);
    }
    if (!backend_) {
      if (!make_backend_) return error(Kind::Unsupported);
      auto made = make_backend_();
      if (!made) return std::unexpected(made.error());
      backend_ = std::move(*made);
    }
    if (auto added = backend_->add(id, chord); !added) {
      // With nothing registered, a refused chord drops the backend too, and the next attempt makes
      // a new one.
      if (registered_.empty()) backend_.reset();
      return added;
    }
    const std::lock_guard lock(native_mutex);
    native.push_back({id, chord, name_});
  }
  registered_.emplace(id, chord);
  return {};
}

std::expected<void, ShortcutError> Engine::fire(const Shortcut& chord) {
  const auto found =
      std::ranges::find(registered_, chord, &decltype(registered_)::value_type::second);
  if (found == registered_.end()) return error(Kind::UnknownRegistration);
  if (activate_) activate_(found->first, std::nullopt);
  return {};
}

// An id this engine did not register is ignored.
void Engine::pressed(ShortcutId id) {
  if (registered_.contains(id) && activate_) activate_(id, std::nullopt);
}

}  // namespace weft::shortcuts::service
