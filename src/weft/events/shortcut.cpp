/*
 * Parses, prints and matches key chords, each held as one key and a set of modifier bits. Text
 * goes through `from_str`, which splits off the modifiers and leaves the last word to `key_for`;
 * key events go through `from_physical_key` and `modifier_bits`. There are two ways out:
 * `to_string` writes canonical names that parse back, and `label` writes what the keyboard shows.
 * The two use different modifier tables, which must not be mixed up.
 */
#include "weft/events/shortcut.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/fatal.h"
#include "base/utf8.h"

namespace weft::shortcuts {
namespace {

using enum PhysicalKey;

// A limit by enumerator order: `key_for` tries the keys up to this one and `from_physical_key`
// refuses those after it. Moving a key across it in the enumeration changes whether it can be in a
// shortcut.
constexpr PhysicalKey kLastShortcutKey = Backquote;

struct KeyWord {
  std::string_view word;
  PhysicalKey key;
};

// Compared exactly with words that `from_str` has put in lower case, so the entries must be in
// lower case too. "numpadenter" stands for Enter because `NumpadEnter` lies past the last shortcut
// key.
constexpr auto kAliases = std::to_array<KeyWord>({
    {"esc", Escape},
    {"del", Delete},
    {"ins", Insert},
    {"pgup", PageUp},
    {"pgdn", PageDown},
    {"return", Enter},
    {"numpadenter", Enter},
    {"spacebar", Space},
});

/// The keys whose cap does not simply show their name. The punctuation marks also parse.
constexpr auto kKeycaps = std::to_array<KeyWord>({
    {"↑", ArrowUp},
    {"↓", ArrowDown},
    {"←", ArrowLeft},
    {"→", ArrowRight},
    {"Esc", Escape},
    {"PgUp", PageUp},
    {"PgDn", PageDown},
    {"-", Minus},
    {"=", Equal},
    {",", Comma},
    {".", Period},
    {"/", Slash},
    {";", Semicolon},
    {"'", Quote},
    {"[", BracketLeft},
    {"]", BracketRight},
    {"\\", Backslash},
    {"`", Backquote},
});

struct ModifierWord {
  std::string_view word;
  std::uint8_t bit;
};

/// The first four are the canonical names, in their order.
constexpr auto kModifierWords = std::to_array<ModifierWord>({
    {"ctrl", Shortcut::ctrl},
    {"alt", Shortcut::alt},
    {"shift", Shortcut::shift},
    {"super", Shortcut::super},
    {"control", Shortcut::ctrl},
    {"option", Shortcut::alt},
    {"cmd", Shortcut::super},
    {"command", Shortcut::super},
    {"meta", Shortcut::super},
    {"logo", Shortcut::super},
});

// Ctrl and Super are crossed on purpose: the `super` bit is the command modifier, which the Ctrl
// key sets. The order here is the order in labels.
constexpr auto kModifierKeycaps = std::to_array<ModifierWord>({
    {"Ctrl", Shortcut::super},
    {"Super", Shortcut::ctrl},
    {"Alt", Shortcut::alt},
    {"Shift", Shortcut::shift},
});

/// "A" for KeyA, "7" for Digit7, "Left" for ArrowLeft.
std::string_view short_name(PhysicalKey key) {
  std::string_view name = code_name(key);
  for (std::string_view prefix : {"Key", "Digit", "Arrow"}) {
    if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
  }
  return name;
}

// Names come first, both short and full, so "left" and "arrowleft" both give `ArrowLeft`. Aliases
// and punctuation marks are tried after them. An empty word matches nothing.
std::optional<PhysicalKey> key_for(std::string_view word) {
  using base::ascii::equal_ignoring_case;
  for (std::uint8_t index = 0; index <= std::to_underlying(kLastShortcutKey); ++index) {
    const PhysicalKey key{index};
    if (equal_ignoring_case(word, short_name(key)) || equal_ignoring_case(word, code_name(key))) {
      return key;
    }
  }
  for (const KeyWord& alias : kAliases) {
    if (word == alias.word) return alias.key;
  }
  for (const KeyWord& cap : kKeycaps) {
    // The length is in bytes, which admits the ASCII marks but not the arrows, which take several
    // bytes in UTF-8, nor caps such as "PgUp".
    if (word.size() == 1 && word == cap.word) return cap.key;
  }
  return std::nullopt;
}

std::unexpected<ShortcutError> invalid(std::string_view text) {
  return std::unexpected(ShortcutError{ShortcutError::Kind::InvalidAccelerator, std::string(text)});
}

}  // namespace

std::string ShortcutError::message() const {
  switch (kind) {
    case Kind::AlreadyRegistered: return "shortcut is already registered";
    case Kind::Unsupported: return "global shortcuts are unsupported in this desktop session";
    case Kind::InvalidAccelerator: return "invalid accelerator: " + detail;
    case Kind::AppNotRunning: return "the shortcut's app is not running";
    case Kind::UnknownRegistration: return "unknown shortcut registration";
    case Kind::PermissionDeclined: return "shortcut permission was declined";
    case Kind::BackendFailed: return "shortcut backend: " + detail;
  }
  // A new kind needs its own case above, since reaching this is undefined behaviour.
  std::unreachable();
}

// For "cmd+shift+k" the loop takes "cmd" (8) and "shift" (4), which makes 12, and leaves "k" as
// the key. Spaces around words and letter case do not matter. With no plus sign the whole text is
// the key, and "ctrl+" fails because its key is empty.
std::expected<Shortcut, ShortcutError> Shortcut::from_str(std::string_view text) {
  const auto normalised = [](std::string_view token) {
    return base::ascii::to_lower(base::utf8::trim(token));
  };
  std::uint8_t modifiers = 0;
  std::string_view rest = text;
  for (std::size_t plus; (plus = rest.find('+')) != std::string_view::npos;
       rest.remove_prefix(plus + 1)) {
    const auto* modifier =
        std::ranges::find(kModifierWords, normalised(rest.substr(0, plus)), &ModifierWord::word);
    // Testing the bit rather than the word also refuses synonyms, as in "ctrl+control+a". The
    // error quotes the whole text, not just the word that failed.
    if (modifier == kModifierWords.end() || (modifiers & modifier->bit)) return invalid(text);
    modifiers |= modifier->bit;
  }
  const auto key = key_for(normalised(rest));
  if (!key) return invalid(text);
  return Shortcut(*key, modifiers);
}

std::expected<Shortcut, ShortcutError> Shortcut::from_physical_key(PhysicalKey key,
                                                                   Modifiers modifiers) {
  // Also refuses `None`, whose value of 255 is above the limit.
  if (key > kLastShortcutKey) return invalid(code_name(key));
  return Shortcut(key, modifier_bits(modifiers));
}

Shortcut Shortcut::of(std::string_view text) {
  const auto parsed = from_str(text);
  if (!parsed) base::fatal(parsed.error().message());
  return *parsed;
}

std::string Shortcut::key_name() const {
  return base::ascii::to_lower(short_name(key_));
}

// Writes modifiers in the table's order, not in the order they were typed: "cmd+shift+k" becomes
// "shift+super+k".
std::string Shortcut::to_string() const {
  std::string text;
  for (const ModifierWord& modifier : std::span(kModifierWords).first<4>()) {
    if (modifiers_ & modifier.bit) text.append(modifier.word).append("+");
  }
  return text + key_name();
}

std::vector<std::string> Shortcut::menu_keycaps() const {
  std::vector<std::string> keycaps = modifier_keycaps(modifiers_);
  keycaps.push_back(keycap(key_));
  return keycaps;
}

// Not for reading back: "cmd+k" is labelled "Ctrl+K", but `from_str` would take that "Ctrl" as the
// `ctrl` bit.
std::string Shortcut::label() const {
  return fmt::to_string(fmt::join(menu_keycaps(), "+"));
}

bool Shortcut::matches_key(const KeyEvent& event) const {
  // The modifiers must be exactly those of the chord; an extra one prevents a match. Letters and
  // digits come first in the enumeration, so one comparison excludes the other keys.
  if (modifier_bits(event.modifiers) != modifiers_ || key_ > Digit9) return false;
  const auto typed = event.key == KeyKind::Command ? std::optional(event.key.character)
                                                   : event.key.single_character();
  // The range check must precede the cast, which could otherwise cut a character down to an ASCII
  // one: U+0141 would become 0x41, "A".
  return typed && *typed < 0x80 &&
         base::ascii::to_upper(static_cast<char>(*typed)) == short_name(key_).front();
}

std::expected<void, ShortcutError> Shortcut::require_modifier() const {
  // Shift alone does not count, as it still types a character: "shift+a" is refused, but "f5" and
  // "shift+f5" pass.
  if ((key_ >= F1 && key_ <= F24) || (modifiers_ & (ctrl | alt | super))) return {};
  return invalid(to_string() + " needs Ctrl, Super or Alt");
}

// Falls back to the short name for keys without a special cap, so `PageUp` gives "PgUp" but `KeyB`
// gives "B".
std::string keycap(PhysicalKey key) {
  const auto* cap = std::ranges::find(kKeycaps, key, &KeyWord::key);
  return std::string(cap != kKeycaps.end() ? cap->word : short_name(key));
}

std::vector<std::string> modifier_keycaps(std::uint8_t modifiers) {
  std::vector<std::string> keycaps;
  for (const ModifierWord& cap : kModifierKeycaps) {
    if (modifiers & cap.bit) keycaps.emplace_back(cap.word);
  }
  return keycaps;
}

std::uint8_t modifier_bits(Modifiers modifiers) {
  std::uint8_t bits = 0;
  if (modifiers.ctrl) bits |= Shortcut::ctrl;
  if (modifiers.alt) bits |= Shortcut::alt;
  if (modifiers.shift) bits |= Shortcut::shift;
  if (modifiers.cmd || modifiers.logo) bits |= Shortcut::super;
  return bits;
}

}  // namespace weft::shortcuts
