/*
 * Carries requests from other threads to a window's host through one queue under a mutex.
 * `request` edits the queue and then wakes the host, which drains it in two parts: `run_updates`
 * takes the updates, `take_window_requests` the rest, and neither loses the other's share.
 */
#include "weft/app/shared.h"

#include <utility>

#include "base/try.h"
#include "weft/el/tx.h"
#include "weft/runtime/runtime.h"

namespace weft::app {

void Shared::request(std::move_only_function<void(Requests&)> change) {
  {
    // `change` runs under the lock, so it must not call back into methods that take it. The scope
    // ends before `wake`, which locks the same mutex.
    const std::lock_guard lock(mutex_);
    change(requests_);
  }
  wake();
}

void Shared::update(Update update) {
  request([&](Requests& requests) { requests.updates.push_back(std::move(update)); });
}

std::expected<void, native_menu::MenuError> Shared::activate_menu_item(std::string_view query) {
  // A failed lookup goes straight back to the caller and queues nothing.
  TRY_ASSIGN(native_menu::Activation activation, menu.lookup(query));
  // The queue is ours, so `this` outlives the update.
  update([this, activation = std::move(activation)](AnyState state, el::Tx& tx) {
    if (const auto handler = menu.handler_of(activation)) handler(state, tx);
    return true;
  });
  return {};
}

shortcuts::service::Activate Shared::hot_key_activation() {
  return [weak = weak_from_this()](shortcuts::service::ShortcutId id,
                                   std::optional<std::string> text) {
    const std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) return;
    shared->update([weak, id, text = std::move(text)](AnyState state, el::Tx& tx) {
      // Checked again, because the application or the shortcut may have gone between the press and
      // this update.
      const std::shared_ptr<Shared> alive = weak.lock();
      const shortcuts::service::Handler handler = alive ? alive->hot_keys.handler(id) : nullptr;
      if (!handler) return false;
      tx.input.activation_text = text;
      handler(state, tx);
      tx.input.activation_text.reset();
      return true;
    });
  };
}

Waker Shared::setup_waker() {
  // This waker owns the cell, unlike the hot-key callback, so each copy keeps it alive.
  return [self = shared_from_this()] {
    self->request([](Requests& requests) { requests.woken = true; });
  };
}

void Shared::set_waker(Waker waker) {
  const std::lock_guard lock(mutex_);
  // The old waker ends up in the parameter, which is destroyed after the lock is released.
  waker_.swap(waker);
}

void Shared::wake() {
  std::unique_lock lock(mutex_);
  const Waker waker = waker_;
  lock.unlock();
  if (waker) waker();
}

std::optional<bool> Shared::run_updates(runtime::Runtime& runtime) {
  std::unique_lock lock(mutex_);
  // Updates queued while this batch runs wait for the next call.
  std::vector<Update> updates = std::exchange(requests_.updates, {});
  lock.unlock();
  if (updates.empty()) return std::nullopt;

  bool needs_frame = false;
  for (Update& update : updates) {
    // `|=` does not short-circuit, so later updates still run once one has asked for a frame.
    needs_frame |=
        runtime.update_if([&](States states, el::Tx& tx) { return update(states.primary, tx); });
  }
  return needs_frame;
}

Requests Shared::take_window_requests() {
  const std::lock_guard lock(mutex_);
  Requests taken = std::exchange(requests_, {});
  // Puts the updates back in their order, under the same lock, and leaves `taken` without them.
  requests_.updates.swap(taken.updates);
  return taken;
}

bool Shared::window_pending() const {
  const std::lock_guard lock(mutex_);
  return requests_.concern_window() || !requests_.updates.empty();
}

std::optional<std::string> Shared::failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

void Shared::set_failure(std::optional<std::string> failure) {
  const std::lock_guard lock(mutex_);
  failure_ = std::move(failure);
}

}  // namespace weft::app
