/*
 * Turns key events and shortcuts into short labels and keeps them as a list of timed caps. A key
 * event goes through key_label, which either passes typed text on as it is or builds a chord from
 * the held modifiers and the key's part. Physical shortcuts go through chord_label, and both paths
 * end in cap_label and share one glyph table. Keycaps then merges a new label into its last cap or
 * adds a cap, and Cap::label shapes the stored text only when it is read.
 */
#include "weft/tooling/keycaps/keycaps.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/utf8.h"
#include "weft/events/shortcut.h"

namespace weft::tooling::keycaps {
namespace {

// Counted in characters, not bytes, and including the leading "…" of a cut text.
constexpr std::size_t longest_typed = 24;
// In seconds, measured from the last cap's latest update rather than from its start.
constexpr double merge_within = 1;

using enum PhysicalKey;

struct Glyph {
  PhysicalKey key;
  std::string_view part;
};

/// What a cap shows for the keys that are not written as their name. Chords and logical keys both
/// come here, so a key reads the same whichever way the script pressed it.
constexpr auto kGlyphs = std::to_array<Glyph>({
    {ArrowUp, "↑"},      {ArrowDown, "↓"}, {ArrowLeft, "←"},  {ArrowRight, "→"}, {Home, "↖"},
    {End, "↘"},          {PageUp, "⇞"},    {PageDown, "⇟"},   {Tab, "⇥"},        {Enter, "↩"},
    {Escape, "⎋"},       {Space, "␣"},     {Delete, "⌦"},     {Backspace, "⌫"},  {Insert, "Ins"},
    {Minus, "-"},        {Equal, "="},     {Comma, ","},      {Period, "."},     {Slash, "/"},
    {Semicolon, ";"},    {Quote, "'"},     {Backslash, "\\"}, {Backquote, "`"},  {BracketLeft, "["},
    {BracketRight, "]"},
});

/// The physical key whose cap a logical key shows, for the keys that have one.
std::optional<PhysicalKey> cap_key(KeyKind kind) {
  // The cases are logical keys and the results physical ones, which `using enum` lets stand
  // unqualified. A kind without a cap of its own yields none, and key_part then handles it.
  switch (kind) {
    case Key::Enter: return Enter;
    case Key::Backspace: return Backspace;
    case Key::Delete: return Delete;
    case Key::Left: return ArrowLeft;
    case Key::Right: return ArrowRight;
    case Key::Up: return ArrowUp;
    case Key::Down: return ArrowDown;
    case Key::Home: return Home;
    case Key::End: return End;
    case Key::PageUp: return PageUp;
    case Key::PageDown: return PageDown;
    case Key::Escape: return Escape;
    case Key::Tab: return Tab;
    default: return std::nullopt;
  }
}

// A key missing from the table takes the name a shortcut without modifiers gives it, in title
// case. One that no shortcut can be made of falls back to its code name.
std::string glyph_or_title(PhysicalKey key) {
  const auto* glyph = std::ranges::find(kGlyphs, key, &Glyph::key);
  if (glyph != kGlyphs.end()) return std::string(glyph->part);
  const auto shortcut = shortcuts::Shortcut::from_physical_key(key, {});
  return shortcut ? title(shortcut->key_name()) : std::string(code_name(key));
}

// A space has no visible title, so it borrows the glyph of the space bar.
std::string space_or_title(std::string_view text) {
  return text == " " ? glyph_or_title(Space) : title(text);
}

/// Empty for a modifier that is pressed, which shows as the modifiers alone.
std::optional<std::string> key_part(const Key& key) {
  // Keys with a physical counterpart are settled first, so the switch below sees only the
  // remaining kinds.
  if (const auto physical = cap_key(key.kind)) return glyph_or_title(*physical);
  switch (key.kind) {
    case Key::Command: return space_or_title(base::utf8::encode(key.character));
    case Key::Function: return fmt::format("F{}", key.number);
    case Key::ContextMenu: return "≣";
    case Key::Modifier:
      // None means no cap at all, while the empty string still gives a cap that holds just the
      // modifiers.
      if (!key.pressed) return std::nullopt;
      return key.modifier == Modifier::Fn ? "fn" : "";
    // Reached only with Cmd, Ctrl, Alt or the logo key held, since key_label returns plain text
    // before it asks for a part.
    case Key::Text: return space_or_title(key.text.view());
    default: return std::nullopt;
  }
}

}  // namespace

std::string Cap::label() const {
  if (typed) {
    const std::size_t characters = base::utf8::count(text);
    // Text of nothing but blanks would draw as an empty cap, so each blank becomes a visible mark,
    // up to the limit.
    if (std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\n'; })) {
      std::string spaces;
      for (std::size_t i = 0; i < std::min(characters, longest_typed); ++i) spaces += "␣";
      return spaces;
    }
    if (characters > longest_typed) {
      // Keeps the end of the text, where typing goes on. Stepping back whole characters never
      // splits a UTF-8 sequence: of 30 characters the last 23 stay, and "…" makes 24.
      std::size_t start = text.size();
      for (std::size_t i = 0; i + 1 < longest_typed; ++i)
        start = base::utf8::decode_before(text, start).offset;
      return "…" + text.substr(start);
    }
    return text;
  }
  return count > 1 ? fmt::format("{} ×{}", text, count) : text;
}

// Only the last cap can take the new label, so another chord in between starts a fresh one. A
// merge keeps the cap's id and renews its time: Ctrl+S at 0, 0.8 and 1.6 seconds is one cap with a
// count of 3, though the first and last are more than a second apart.
void Keycaps::push(std::string label, bool typed, double time) {
  if (!caps_.empty()) {
    Cap& last = caps_.back();
    if (time - last.time <= merge_within && last.typed == typed) {
      if (typed) {
        last.text += label;
        last.time = time;
        return;
      }
      if (last.text == label) {
        ++last.count;
        last.time = time;
        return;
      }
    }
  }
  caps_.push_back({std::move(label), next_id_++, time, 1, typed});
}

// Ids of dropped caps are not handed out again, because next_id_ only grows.
void Keycaps::expire(double now, double lifetime) {
  std::erase_if(caps_, [&](const Cap& cap) { return now - cap.time >= lifetime; });
}

std::optional<KeyLabel> key_label(const KeyEvent& event, bool secret) {
  const Key& key = event.key;
  const Modifiers& held = event.modifiers;
  // Shift is left out of the test, as it is already part of the text it produces; with any of the
  // other four held, the press is a chord.
  if (key.kind == Key::Text && !(held.cmd || held.ctrl || held.alt || held.logo)) {
    if (!secret) return KeyLabel{std::string(key.text.view()), true};
    std::string dots;
    for (std::size_t i = 0; i < base::utf8::count(key.text.view()); ++i) dots += "•";
    return KeyLabel{std::move(dots), true};
  }
  auto part = key_part(key);
  if (!part) return std::nullopt;
  Modifiers shown = held;
  // A Command key shows the Cmd modifier even when the event's modifiers lack it.
  if (key.kind == Key::Command) shown.cmd = true;
  return KeyLabel{cap_label(shortcuts::modifier_bits(shown), *part), false};
}

std::string chord_label(const shortcuts::Shortcut& chord) {
  return cap_label(chord.modifiers(), glyph_or_title(chord.key()));
}

std::string cap_label(std::uint8_t modifiers, std::string_view part) {
  std::vector<std::string> caps = shortcuts::modifier_keycaps(modifiers);
  // An empty part is skipped, so modifiers alone don't end in a "+".
  if (!part.empty()) caps.emplace_back(part);
  return fmt::to_string(fmt::join(caps, "+"));
}

std::string title(std::string_view text) {
  if (text.empty()) return "";
  const std::size_t first = base::utf8::decode(text, 0).size;
  const std::string_view lead = text.substr(0, first);
  const std::string upper = base::utf8::to_upper(lead);
  // A lead that is upper case already fails the comparison and is kept, which gives the same
  // result: "TAB" becomes "Tab".
  return (base::utf8::to_lower(upper) == lead ? upper : std::string(lead)) +
         base::utf8::to_lower(text.substr(first));
}

}  // namespace weft::tooling::keycaps
