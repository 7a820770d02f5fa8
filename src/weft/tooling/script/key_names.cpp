/*
 * Turns the key names of a script into logical keys, and works out the character that a key has
 * without shift. Both functions treat a name of exactly one character as that character and a
 * longer one as a word.
 */
#include "weft/tooling/script/key_names.h"

#include <utility>

#include "base/ascii.h"
#include "base/number.h"
#include "base/utf8.h"

namespace weft::tooling {
namespace {

// Gives nothing for empty text and for two characters or more.
std::optional<char32_t> only_character(std::string_view text) {
  if (base::utf8::count(text) != 1) return std::nullopt;
  return base::utf8::decode(text, 0).code;
}

}  // namespace

std::optional<Key> key_named(std::string_view name, Modifiers modifiers) {
  static constexpr std::pair<std::string_view, KeyKind> named[] = {
      {"Enter", Key::Enter},       {"Backspace", Key::Backspace},
      {"Delete", Key::Delete},     {"Left", Key::Left},
      {"Right", Key::Right},       {"Up", Key::Up},
      {"Down", Key::Down},         {"Home", Key::Home},
      {"End", Key::End},           {"PageUp", Key::PageUp},
      {"PageDown", Key::PageDown}, {"Escape", Key::Escape},
      {"Tab", Key::Tab},           {"ContextMenu", Key::ContextMenu}};
  // Tested before the words, so "F" alone is the letter and not a function key without its number.
  if (const auto character = only_character(name))
    return modifiers.cmd ? Key::command(*character) : Key::typed(name);
  for (auto [word, kind] : named) {
    if (word == name) return Key(kind);
  }
  // Zero stands for "no function key": "F5" gives 5, while "Fx" and "F0" end as 0 and are refused
  // below, as is "F25".
  const int function =
      name.starts_with('F') ? base::parse_number<std::uint8_t>(name.substr(1)).value_or(0) : 0;
  if (function < 1 || function > 24) return std::nullopt;
  return Key::function(function);
}

std::optional<char32_t> script_key_base(std::optional<std::string_view> base, std::string_view name,
                                        Modifiers modifiers) {
  // A given base settles it: one that is not a single character gives nothing, and the name is not
  // tried instead.
  if (base) return only_character(*base);
  // With shift or alt the name may be the changed character, such as "!", which does not tell the
  // key beneath it.
  if (modifiers.shift || modifiers.alt) return std::nullopt;
  return only_character(base::ascii::to_lower(name));
}

}  // namespace weft::tooling
