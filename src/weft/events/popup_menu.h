#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/events/shortcut.h"

namespace weft::popup_menu {

struct PopupItem {
  /// Not empty, and unique in the whole menu.
  std::string id{};
  std::string title{};
  std::optional<std::string> symbol{};
  std::optional<shortcuts::Shortcut> shortcut{};
  bool enabled = true;
  bool checked = false;
};

struct Entry;

struct PopupMenu {
  std::vector<Entry> entries;
  /// The item placed over the anchor when the menu opens.
  std::optional<std::string> selected{};

  /// One item per (id, title) pair, with the selected one checked.
  static PopupMenu picker(const std::vector<std::pair<std::string, std::string>>& choices,
                          std::string_view selected);

  PopupMenu&& item(PopupItem item);
  PopupMenu&& separator();
  PopupMenu&& submenu(std::string title, PopupMenu menu);

  /// Searches submenus too.
  const PopupItem* find(std::string_view id) const;
  std::expected<void, std::string> validate() const;
};

struct Separator {};

struct Submenu {
  std::string title{};
  PopupMenu menu;
};

struct Entry {
  std::variant<PopupItem, Separator, Submenu> value;
};

/// An element's key, or a point in the window.
using PopupAnchor = std::variant<std::string, Vec2>;

}  // namespace weft::popup_menu
