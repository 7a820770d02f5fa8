#include "weft/tooling/keycaps/keycaps.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/utf8.h"

namespace weft::tooling::keycaps {
namespace {

constexpr std::size_t longest_typed = 24;
constexpr double merge_within = 1;

std::string glyphs(const Modifiers& held) {
  std::string text;
  if (held.ctrl) text += "⌃";
  if (held.alt) text += "⌥";
  if (held.shift) text += "⇧";
  if (held.cmd || held.logo) text += "⌘";
  return text;
}

std::string space_or_title(std::string_view text) {
  return text == " " ? "␣" : title(text);
}

std::optional<std::string> key_part(const Key& key) {
  switch (key.kind) {
    case Key::Enter: return "↩";
    case Key::Backspace: return "⌫";
    case Key::Delete: return "⌦";
    case Key::Left: return "←";
    case Key::Right: return "→";
    case Key::Up: return "↑";
    case Key::Down: return "↓";
    case Key::Home: return "↖";
    case Key::End: return "↘";
    case Key::PageUp: return "⇞";
    case Key::PageDown: return "⇟";
    case Key::Escape: return "⎋";
    case Key::Tab: return "⇥";
    case Key::Command: return space_or_title(base::utf8::encode(key.character));
    case Key::Function: return fmt::format("F{}", key.number);
    case Key::ContextMenu: return "≣";
    case Key::Modifier:
      if (!key.pressed) return std::nullopt;
      return key.modifier == Modifier::Fn ? "fn" : "";
    case Key::Text: return space_or_title(key.text.view());
  }
  return std::nullopt;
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

std::optional<KeyLabel> key_label(const KeyEvent& event) {
  const Key& key = event.key;
  const Modifiers& held = event.modifiers;
  if (key.kind == Key::Text && !(held.cmd || held.ctrl || held.alt || held.logo))
    return KeyLabel{std::string(key.text.view()), true};
  const auto part = key_part(key);
  if (!part) return std::nullopt;
  Modifiers shown = held;
  if (key.kind == Key::Command) shown.cmd = true;
  return KeyLabel{glyphs(shown) + *part, false};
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
