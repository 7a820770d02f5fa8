#include "weft/services/menus/menu_model.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/try.h"
#include "base/utf8.h"

namespace weft::native_menu {
namespace {

bool is_blank(std::string_view text) {
  return base::utf8::trim(text).empty();
}

std::unexpected<MenuError> failure(MenuError::Kind kind, std::string_view detail = {}) {
  return std::unexpected(MenuError{kind, std::string(detail)});
}

}  // namespace

std::string MenuError::message() const {
  switch (kind) {
    case Unsupported: return "native menus are unsupported on this platform";
    case NotRunning: return "the menu's app is not running";
    case Invalid: return "invalid menu: " + detail;
    case Unknown: return "unknown menu item: " + detail;
    case Ambiguous: return "ambiguous menu title: " + detail + "; use its id";
    case Disabled: return "menu item is disabled: " + detail;
    case Native: return "native menu: " + detail;
  }
  std::unreachable();
}

std::expected<void, MenuError> validate(std::span<const MenuItem> items) {
  std::unordered_set<std::string_view> ids;
  for (const MenuItem& item : items) {
    if (item.location.kind == Location::Menu && is_blank(item.location.title)) {
      return failure(MenuError::Invalid, "empty menu title");
    }
    if (item.separator) continue;
    if (is_blank(item.id) || is_blank(item.title)) {
      return failure(MenuError::Invalid, "empty id or title");
    }
    if (!ids.insert(item.id).second) return failure(MenuError::Invalid, "duplicate id " + item.id);
  }
  return {};
}

void Hub::add(MenuItem item) {
  if (item.id.empty()) item.id = item.title;
  const std::lock_guard lock(mutex_);
  items_.push_back(std::move(item));
  ++version_;
}

void Hub::attach() {
  const std::lock_guard lock(mutex_);
  attached_ = true;
  if (auto valid = validate(items_); !valid) {
    items_.clear();
    errors_.push_back(std::move(valid.error()));
  }
}

std::vector<std::string> Hub::dock_titles() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> titles;
  for (const MenuItem& item : items_) {
    if (item.location.kind == Location::Dock && !item.separator) titles.push_back(item.title);
  }
  return titles;
}

std::vector<MenuError> Hub::errors() const {
  const std::lock_guard lock(mutex_);
  return errors_;
}

void Hub::record(MenuError error) {
  const std::lock_guard lock(mutex_);
  errors_.push_back(std::move(error));
}

std::uint64_t Hub::version() const {
  const std::lock_guard lock(mutex_);
  return version_;
}

void Hub::detach() {
  const std::lock_guard lock(mutex_);
  attached_ = false;
  items_.clear();
}

std::expected<const MenuItem*, MenuError> Hub::find(std::string_view query) const {
  if (!attached_) return failure(MenuError::NotRunning);
  const auto has_id = [&](const MenuItem& item) { return !item.separator && item.id == query; };
  const auto has_title = [&](const MenuItem& item) {
    return !item.separator && item.title == query;
  };

  auto found = std::ranges::find_if(items_, has_id);
  if (found == items_.end()) {
    if (std::ranges::count_if(items_, has_title) > 1) return failure(MenuError::Ambiguous, query);
    found = std::ranges::find_if(items_, has_title);
  }
  if (found == items_.end()) return failure(MenuError::Unknown, query);
  if (!found->enabled) return failure(MenuError::Disabled, query);
  return &*found;
}

std::expected<Activation, MenuError> Hub::lookup(std::string_view query) const {
  const std::lock_guard lock(mutex_);
  TRY_ASSIGN(const MenuItem* item, find(query));
  return Activation{item->id, version_, item->defer_key};
}

std::optional<Activation> Hub::lookup(const shortcuts::Shortcut& chord) const {
  const std::lock_guard lock(mutex_);
  for (const MenuItem& item : items_) {
    if (item.shortcut == chord && item.enabled && !item.separator) {
      return Activation{item.id, version_, item.defer_key};
    }
  }
  return std::nullopt;
}

popup_menu::PopupMenu Hub::menu() const {
  // Where a menu of this title goes among the others.
  const auto rank = [](std::string_view title) {
    constexpr std::pair<std::string_view, int> kRanks[] = {
        {"File", 1}, {"Edit", 2}, {"Window", 4}, {"Help", 5}};
    const auto* found = std::ranges::find(kRanks, title, &std::pair<std::string_view, int>::first);
    return found != std::end(kRanks) ? found->second : 3;
  };
  const auto add = [](popup_menu::PopupMenu& menu, const MenuItem& item) {
    if (item.separator) {
      menu.separator();
      return;
    }
    menu.item({.id = item.id,
               .title = item.title,
               .shortcut = item.shortcut,
               .enabled = item.enabled,
               .checked = item.checked});
  };

  const std::lock_guard lock(mutex_);
  popup_menu::PopupMenu menu;
  std::vector<std::pair<std::string, popup_menu::PopupMenu>> menus;
  for (const MenuItem& item : items_) {
    if (item.location.kind == Location::App) add(menu, item);
    if (item.location.kind != Location::Menu) continue;
    auto found = std::ranges::find(menus, item.location.title, &decltype(menus)::value_type::first);
    if (found == menus.end()) {
      const auto later = std::ranges::find_if(
          menus, [&](const auto& other) { return rank(other.first) > rank(item.location.title); });
      found = menus.insert(later, {item.location.title, {}});
    }
    add(found->second, item);
  }
  for (auto& [title, submenu] : menus) menu.submenu(title, std::move(submenu));
  return menu;
}

MenuItem::Handler Hub::handler_of(const Activation& activation) const {
  const std::lock_guard lock(mutex_);
  const auto item = find(activation.id);
  return item && version_ == activation.version ? (*item)->handler : nullptr;
}

}  // namespace weft::native_menu
