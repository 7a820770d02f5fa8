#pragma once

// How a key press in the open playground becomes a command, and how a variant is named.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "weft/core/keys.h"
#include "weft/el/requests.h"
#include "weft/playground/catalogue.h"

namespace weft::playground {

/// Which part of the playground has the keyboard.
enum class Region : std::uint8_t { List, Stage, Side };

/// What `nav` makes of a key.
struct Nav {
  enum class Kind : std::uint8_t {
    Request,
    Unhandled,
    Consumed,
    EnterSide,
    EnterStory,
    FocusFilter,
    BackToList,
    CycleSide,
  };

  Kind kind = Kind::Unhandled;
  Request request{};
  /// For `CycleSide`: -1 or +1.
  int step = 0;

  static Nav asks(Request request) { return {Kind::Request, std::move(request)}; }
  bool operator==(const Nav&) const = default;
};

/// What `nav` reads of the playground.
struct NavView {
  bool open = false;
  std::span<const Row> rows{};
  const std::optional<std::string>& header;
  std::size_t current = 0;
  bool filtering = false;
  std::span<const std::string> folded{};
  /// The current story's trigger keys, the replay's 'r' first.
  std::span<const char32_t> triggers{};
  std::size_t variants = 0;
};

Nav nav(const NavView& view, const KeyEvent& event, Region region);

/// The index of the variant that `text` names: a number from 1, else a name, else a name in
/// another case.
std::optional<std::size_t> find_variant(std::span<const std::string> names, std::string_view text);
/// Why `text` names no variant of `story`.
std::string no_variant(std::span<const std::string> names, std::string_view text,
                       std::string_view story);

}  // namespace weft::playground
