/*
 * Runs each request against the backend after a `tick`, which first settles what became of a held
 * secret. A successful write ends the previous secret and forgets the earlier pills, then records
 * the new content by change count and keyed hash: the count tells whether the clipboard was
 * touched since, the hash whether the text is still the same. A held secret ends through
 * `release`, which empties `held_` and reports the outcome.
 */
#include "weft/services/clipboard/core.h"

#include <algorithm>
#include <bit>
#include <random>
#include <utility>

#include "weft/services/clipboard/sanitize.h"

namespace weft::clipboard {
namespace {

/// How often a held secret is looked at, and a failed wipe tried again.
constexpr double kTickInterval = 0.25;

std::uint64_t random_key() {
  std::random_device source;
  return std::uint64_t{source()} << 32 | source();
}

}  // namespace

Core::Core(Backend& backend, Clock clock)
    : backend_(backend), clock_(std::move(clock)), hash_key_(random_key()) {}

std::uint64_t Core::hash_of(const ClipboardContent& content) const {
  std::uint64_t hash = hash_key_;
  // Only the plain text is hashed, so `wipe_held` can compare a read in the `Plain` form alone.
  for (const char byte : content.text.view()) {
    hash = std::rotl(hash ^ static_cast<unsigned char>(byte), 23) * 0x9E3779B97F4A7C15 + hash_key_;
  }
  return hash;
}

void Core::write(ClipboardWrite write, Notify notify) {
  tick();
  const std::shared_ptr<Slot> slot = write.guard ? write.guard->slot : nullptr;
  if (slot && slot->clear_requested) return;
  const auto report = [&](SecretState state) {
    if (!slot) return;
    slot->set_state(std::move(state));
    if (notify) notify();
  };

  const auto change = backend_.write(write);
  // A failed write returns before `release`, so an older secret stays held and is still wiped in
  // time.
  if (!change) return report({SecretState::Failed, change.error()});
  release(SecretState::Replaced);
  own_pills_.reset();

  if (write.clear_after) {
    held_ = Held{*change, hash_of(write.content), clock_() + *write.clear_after, slot, notify};
    report({SecretState::Written});
    // The clear may have been requested while the write was under way; it is honoured now instead
    // of at the next tick.
    if (slot && slot->clear_requested) clear();
  } else if (auto copied = runtime::CopiedPills::of(write.content)) {
    own_pills_ = OwnPills{*change, hash_of(write.content), std::move(copied->pills)};
  }
}

void Core::clear() {
  if (held_) held_->deadline = clock_();
  tick();
}

std::optional<ClipboardContent> Core::read(PasteForms forms) {
  tick();
  std::optional<ClipboardContent> raw = backend_.read(forms);
  if (!raw) return std::nullopt;
  ClipboardContent content = untrusted(std::move(*raw));
  content.own_pills = holds_own_pills(content);
  return content;
}

bool Core::holds_own_pills(const ClipboardContent& content) {
  // A count that cannot be had compares unequal, so the answer is then no.
  if (!own_pills_ || backend_.change_count() != own_pills_->change) return false;
  const auto pasted = runtime::CopiedPills::of(content);
  return pasted && pasted->pills == own_pills_->pills && hash_of(content) == own_pills_->hash;
}

void Core::tick() {
  if (!held_) return;
  const std::optional<ChangeCount> change = backend_.change_count();
  // An unreachable clipboard says nothing about the secret, which stays held for a later tick.
  if (!change) return;
  if (*change != held_->change) return release(SecretState::Replaced);
  if (clock_() >= held_->deadline || (held_->slot && held_->slot->clear_requested)) wipe_held();
}

void Core::wipe_held() {
  // The count says the secret is still there, so a text that cannot be read is taken for it.
  const std::optional<ClipboardContent> shown = backend_.read(PasteForms::Plain);
  if (shown && hash_of(*shown) != held_->hash) return release(SecretState::Replaced);
  if (backend_.clear(held_->change)) release(SecretState::Cleared);
}

std::optional<double> Core::tick_due_in() const {
  if (!held_) return std::nullopt;
  const double left = held_->deadline - clock_();
  // With 3 seconds left this gives 0.25, with 0.1 left 0.1; an overdue wipe gives 0.25 again, not
  // 0, so that retries do not spin.
  return left > 0 ? std::min(left, kTickInterval) : kTickInterval;
}

void Core::release(SecretState::Kind outcome) {
  // Emptied before the callback, which therefore finds no secret held.
  const std::optional<Held> held = std::exchange(held_, std::nullopt);
  if (!held || !held->slot) return;
  held->slot->set_state({outcome});
  if (held->notify) held->notify();
}

}  // namespace weft::clipboard
