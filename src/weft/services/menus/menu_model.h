#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/events/popup_menu.h"
#include "weft/events/shortcut.h"
#include "weft/events/states.h"

namespace weft::el {
class Tx;
}

namespace weft::native_menu {

struct Location {
  enum Kind : std::uint8_t { App, Menu, Dock };

  Kind kind = App;
  /// The title of a `Menu`.
  std::string title{};
};

struct MenuItem {
  using Handler = std::function<void(AnyState, el::Tx&)>;

  std::string id{};
  std::string title{};
  Location location{};
  std::optional<shortcuts::Shortcut> shortcut{};
  /// The shortcut goes to the window first, and runs the item only when no element takes it.
  bool defer_key = false;
  bool enabled = true;
  bool checked = false;
  bool separator = false;
  Handler handler{};
};

struct MenuError {
  enum Kind : std::uint8_t {
    /// The desktop has no global menu bar to show the items in.
    Unsupported,
    NotRunning,
    Invalid,
    Unknown,
    Ambiguous,
    Disabled,
    /// The desktop's menu bar refused them, for the reason in `detail`.
    Native,
  };

  Kind kind;
  std::string detail{};

  std::string message() const;
};

std::expected<void, MenuError> validate(std::span<const MenuItem> items);

/// An item that was chosen. It lapses if the items change before its handler runs.
struct Activation {
  std::string id;
  std::uint64_t version = 0;
  bool defer_key = false;
};

/// One application's menu items. Thread-safe.
class Hub {
 public:
  /// An item without an id takes its title for one.
  void add(MenuItem item);

  /// A window runs the items from now on, found by id, title or shortcut, and shows them in the
  /// desktop's global menu bar where there is one. Invalid ones are all discarded without a word,
  /// and the error is kept in `errors`.
  void attach();
  /// The window has gone, and the items with it.
  void detach();

  /// By id, or else by title.
  std::expected<Activation, MenuError> lookup(std::string_view query) const;
  /// The first enabled item whose shortcut is this chord.
  std::optional<Activation> lookup(const shortcuts::Shortcut& chord) const;
  /// Empty when the activation has lapsed.
  MenuItem::Handler handler_of(const Activation& activation) const;
  /// The items as a menu bar would place them: the application's own first, then a submenu for
  /// each other menu, File, Edit, the rest, Window and Help in that order. Item ids are kept.
  popup_menu::PopupMenu menu() const;
  /// The titles of the items placed in the Dock's menu, in order.
  std::vector<std::string> dock_titles() const;
  /// What attaching and showing the items found wrong, oldest first.
  std::vector<MenuError> errors() const;
  /// Keeps what went wrong in showing the items.
  void record(MenuError error);
  /// Rises with every item added, so that a menu built from older items can be told apart.
  std::uint64_t version() const;

 private:
  std::expected<const MenuItem*, MenuError> find(std::string_view query) const;

  mutable std::mutex mutex_;
  std::vector<MenuItem> items_;
  std::vector<MenuError> errors_;
  std::uint64_t version_ = 0;
  bool attached_ = false;
};

}  // namespace weft::native_menu
