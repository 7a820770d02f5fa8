#include "weft/tooling/keycaps/keycaps.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "weft/el/shortcut.h"

namespace weft::tooling::keycaps {
namespace {

constexpr std::size_t longest_typed = 24;
constexpr double merge_within = 1;

/// The physical key whose cap a logical key shows, for the keys that have one.
std::optional<PhysicalKey> cap_key(KeyKind kind) {
  switch (kind) {
    case Key::Enter: return PhysicalKey::Enter;
    case Key::Backspace: return PhysicalKey::Backspace;
    case Key::Delete: return PhysicalKey::Delete;
    case Key::Left: return PhysicalKey::ArrowLeft;
    case Key::Right: return PhysicalKey::ArrowRight;
    case Key::Up: return PhysicalKey::ArrowUp;
    case Key::Down: return PhysicalKey::ArrowDown;
    case Key::Home: return PhysicalKey::Home;
    case Key::End: return PhysicalKey::End;
    case Key::PageUp: return PhysicalKey::PageUp;
    case Key::PageDown: return PhysicalKey::PageDown;
    case Key::Escape: return PhysicalKey::Escape;
    case Key::Tab: return PhysicalKey::Tab;
    default: return std::nullopt;
  }
}

std::string space_or_title(std::string_view text) {
  return text == " " ? shortcuts::keycap(PhysicalKey::Space) : title(text);
}

/// Empty for a modifier that is pressed, which shows as the modifiers alone.
std::optional<std::string> key_part(const Key& key) {
  if (const auto physical = cap_key(key.kind)) return shortcuts::keycap(*physical);
  switch (key.kind) {
    case Key::Command: return space_or_title(base::utf8::encode(key.character));
    case Key::Function: return fmt::format("F{}", key.number);
    case Key::ContextMenu: return "Menu";
    case Key::Modifier:
      if (!key.pressed) return std::nullopt;
      return key.modifier == Modifier::Fn ? "Fn" : "";
    case Key::Text: return space_or_title(key.text.view());
    default: return std::nullopt;
  }
}

}  // namespace

std::string Cap::label() const {
  if (typed) {
    const std::size_t characters = base::utf8::count(text);
    if (std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\n'; })) {
      std::string spaces;
      for (std::size_t i = 0; i < std::min(characters, longest_typed); ++i) spaces += "␣";
      return spaces;
    }
    if (characters > longest_typed) {
      std::size_t start = text.size();
      for (std::size_t i = 0; i + 1 < longest_typed; ++i)
        start = base::utf8::decode_before(text, start).offset;
      return "…" + text.substr(start);
    }
    return text;
  }
  return count > 1 ? fmt::format("{} ×{}", text, count) : text;
}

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

void Keycaps::expire(double now, double lifetime) {
  std::erase_if(caps_, [&](const Cap& cap) { return now - cap.time >= lifetime; });
}

std::optional<KeyLabel> key_label(const KeyEvent& event, bool secret) {
  const Key& key = event.key;
  const Modifiers& held = event.modifiers;
  if (key.kind == Key::Text && !(held.cmd || held.ctrl || held.alt || held.logo)) {
    if (!secret) return KeyLabel{std::string(key.text.view()), true};
    std::string dots;
    for (std::size_t i = 0; i < base::utf8::count(key.text.view()); ++i) dots += "•";
    return KeyLabel{std::move(dots), true};
  }
  auto part = key_part(key);
  if (!part) return std::nullopt;
  Modifiers shown = held;
  if (key.kind == Key::Command) shown.cmd = true;
  std::vector<std::string> caps = shortcuts::modifier_keycaps(shortcuts::modifier_bits(shown));
  if (!part->empty()) caps.push_back(std::move(*part));
  return KeyLabel{fmt::to_string(fmt::join(caps, "+")), false};
}

std::string title(std::string_view text) {
  if (text.empty()) return "";
  const std::size_t first = base::utf8::decode(text, 0).size;
  const std::string_view lead = text.substr(0, first);
  const std::string upper = base::utf8::to_upper(lead);
  return (base::utf8::to_lower(upper) == lead ? upper : std::string(lead)) +
         base::utf8::to_lower(text.substr(first));
}

}  // namespace weft::tooling::keycaps
