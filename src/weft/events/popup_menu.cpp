/*
 * Builds menus as a tree of entries and looks items up in it by id. The adding methods append an
 * entry and hand back the same menu, so that calls can be chained. `find` and `validate` share one
 * depth-first walk, which differs only in the test it is given.
 */
#include "weft/events/popup_menu.h"

#include <unordered_set>

#include "base/debug_quoted.h"

namespace weft::popup_menu {
namespace {

/// Visits the items depth first, and stops at the first that passes.
template <class Test>
const PopupItem* first_item(const PopupMenu& menu, const Test& test) {
  for (const Entry& entry : menu.entries) {
    if (const auto* item = std::get_if<PopupItem>(&entry.value); item && test(*item)) return item;
    if (const auto* submenu = std::get_if<Submenu>(&entry.value)) {
      if (const PopupItem* item = first_item(submenu->menu, test)) return item;
    }
  }
  return nullptr;
}

}  // namespace

PopupMenu PopupMenu::picker(const std::vector<std::pair<std::string, std::string>>& choices,
                            std::string_view selected) {
  PopupMenu menu{.selected = std::string(selected)};
  for (const auto& [id, title] : choices) {
    menu.item({.id = id, .title = title, .checked = id == selected});
  }
  return menu;
}

PopupMenu&& PopupMenu::item(PopupItem item) {
  // The reference returned is to this same menu. Nothing is moved out unless the caller constructs
  // or assigns from it, which is why `picker` can ignore it.
  entries.push_back({std::move(item)});
  return std::move(*this);
}

PopupMenu&& PopupMenu::separator() {
  entries.push_back({Separator{}});
  return std::move(*this);
}

PopupMenu&& PopupMenu::submenu(std::string title, PopupMenu menu) {
  entries.push_back({Submenu{std::move(title), std::move(menu)}});
  return std::move(*this);
}

// The pointer is into the menu itself, so adding entries may invalidate it.
const PopupItem* PopupMenu::find(std::string_view id) const {
  return first_item(*this, [&](const PopupItem& item) { return item.id == id; });
}

std::expected<void, std::string> PopupMenu::validate() const {
  std::unordered_set<std::string_view> seen;
  // The test records each id as it goes, so the walk must test each item once. The item reported
  // for a duplicate is the second to carry the id. The views in `seen` stay valid because the menu
  // does not change meanwhile.
  const PopupItem* bad = first_item(*this, [&](const PopupItem& item) {
    return item.id.empty() || !seen.insert(item.id).second;
  });
  if (!bad) return {};
  if (bad->id.empty()) return std::unexpected("an item has an empty id");
  return std::unexpected("duplicate item id " + base::debug_quoted(bad->id));
}

}  // namespace weft::popup_menu
