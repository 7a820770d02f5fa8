/*
 * Keeps one bit for each tracked modifier key and compares every input with those bits to find
 * which keys flip. `changes` only computes the flips, which lets `pending` ask without effect;
 * `apply` commits them and builds one event per flip. Both do nothing while tracking is disabled,
 * apart from remembering the flags.
 */
#include "weft/runtime/input/modifier_keys.h"

#include <algorithm>
#include <array>

namespace weft::runtime {
namespace {

/// By `Modifier`: left and right in turn, then Fn.
constexpr std::array kTrackedKeys{
    PhysicalKey::ShiftLeft,    PhysicalKey::ShiftRight, PhysicalKey::ControlLeft,
    PhysicalKey::ControlRight, PhysicalKey::AltLeft,    PhysicalKey::AltRight,
    PhysicalKey::SuperLeft,    PhysicalKey::SuperRight, PhysicalKey::Fn};
/// By pair of keys.
constexpr std::array kFlags{&Modifiers::shift, &Modifiers::ctrl, &Modifiers::alt, &Modifiers::logo};

std::size_t position_of(PhysicalKey key) {
  // An untracked key yields the array's size, 9, which callers must test for before they use it as
  // an index.
  return std::ranges::find(kTrackedKeys, key) - kTrackedKeys.begin();
}

}  // namespace

bool is_modifier_key(PhysicalKey key) {
  return key == PhysicalKey::CapsLock || position_of(key) < kTrackedKeys.size();
}

void ModifierKeys::set_enabled(bool enabled) {
  // Setting the same value again keeps the held keys; a real switch starts from none.
  if (enabled != enabled_) held_.reset();
  enabled_ = enabled;
}

ModifierKeys::Keys ModifierKeys::changes(const PhysicalInput& input) const {
  Keys flipped;
  if (!enabled_) return flipped;
  switch (input.kind) {
    case PhysicalInput::Kind::Key:
      if (const std::size_t key = position_of(input.code); key < held_.size() && !input.repeat) {
        // A press of a key already held, or a release of one that is not, flips nothing.
        flipped[key] = held_[key] != input.pressed;
      }
      return flipped;
    case PhysicalInput::Kind::Modifiers:
      // A release that never arrived shows as its flag going out.
      for (std::size_t pair = 0; pair < kFlags.size(); ++pair) {
        // If `ctrl`, pair 1, goes out, positions 2 and 3 are marked, and the mask below leaves
        // those that were held. Fn has no flag and is not flipped here.
        const bool went_out = last_flags_.*kFlags[pair] && !(input.modifiers.*kFlags[pair]);
        flipped[2 * pair] = flipped[2 * pair + 1] = went_out;
      }
      return flipped & held_;
    case PhysicalInput::Kind::ReleaseAll: break;
  }
  // A reset flips exactly the held keys, so each of them is released.
  return held_;
}

std::vector<KeyEvent> ModifierKeys::apply(const PhysicalInput& input, bool handled) {
  const Keys flipped = changes(input);
  const Modifiers flags =
      input.kind == PhysicalInput::Kind::ReleaseAll ? Modifiers{} : input.modifiers;
  // Must follow `changes`, which compares the new flags with the old ones.
  if (input.kind != PhysicalInput::Kind::Key) last_flags_ = flags;

  std::vector<KeyEvent> events;
  if (handled) {
    // Clears handled releases and leaves handled presses unset, so the later release of such a
    // press finds no held key and yields no event either.
    held_ &= ~flipped;
    return events;
  }
  for (std::size_t key = 0; key < held_.size(); ++key) {
    if (!flipped[key]) continue;
    held_.flip(key);
    KeyEvent event{Key::modifier_change(static_cast<Modifier>(key), held_[key]), flags};
    if (const std::size_t pair = key / 2; pair < kFlags.size()) {
      // With both Shift keys down, releasing the left one clears bit 0 but bit 1 remains, so the
      // event still says `shift`.
      event.modifiers.*kFlags[pair] = held_[2 * pair] || held_[2 * pair + 1];
      if (kFlags[pair] == &Modifiers::logo) event.modifiers.cmd = event.modifiers.logo;
    }
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace weft::runtime
