#include "weft/app/app_menu.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "weft/app/shared.h"
#include "weft/el/tx.h"
#include "weft/runtime/host/action.h"
#include "weft/runtime/runtime.h"

namespace weft::app {
namespace {

/// One item of the standard menus, and the key press that it stands for.
struct Standard {
  std::string_view menu;
  std::string_view id;
  std::string_view title;
  std::string_view chord;
  bool separator_before = false;
};

/// `{}` in a title is the application's name. File and Help hold what a menu bar's application
/// menu holds on other desktops.
constexpr auto kStandard = std::to_array<Standard>({
    {"File", "weft.app.quit", "Quit {}", "cmd+q", true},
    {"Edit", "weft.edit.undo", "Undo", "cmd+z"},
    {"Edit", "weft.edit.redo", "Redo", "cmd+shift+z"},
    {"Edit", "weft.edit.cut", "Cut", "cmd+x", true},
    {"Edit", "weft.edit.copy", "Copy", "cmd+c"},
    {"Edit", "weft.edit.paste", "Paste", "cmd+v"},
    {"Edit", "weft.edit.select-all", "Select All", "cmd+a"},
    {"Window", "weft.window.minimize", "Minimize", "cmd+m"},
    {"Window", "weft.window.close", "Close", "cmd+w"},
    {"Help", "weft.app.about", "About {}", "", true},
});

/// Where a top-level menu of this title goes among the others, as a menu bar orders them.
int rank_of(std::string_view title) {
  constexpr std::pair<std::string_view, int> kRanks[] = {
      {"File", 1}, {"Edit", 2}, {"Window", 4}, {"Help", 5}};
  const auto* found = std::ranges::find(kRanks, title, &std::pair<std::string_view, int>::first);
  return found != std::end(kRanks) ? found->second : 3;
}

/// Every item's id and shortcut, in all the submenus.
void collect(const popup_menu::PopupMenu& menu, std::vector<std::string>& ids,
             std::vector<shortcuts::Shortcut>& chords) {
  for (const popup_menu::Entry& entry : menu.entries) {
    if (const auto* item = std::get_if<popup_menu::PopupItem>(&entry.value)) {
      ids.push_back(item->id);
      if (item->shortcut) chords.push_back(*item->shortcut);
    } else if (const auto* submenu = std::get_if<popup_menu::Submenu>(&entry.value)) {
      collect(submenu->menu, ids, chords);
    }
  }
}

/// Adds the standard rows to the application's own Edit and Window menus where it has them, in
/// their places otherwise, leaving out rows already there and the shortcuts that the
/// application's items use for themselves.
void add_standard(popup_menu::PopupMenu& menu, std::string_view name) {
  std::vector<std::string> ids;
  std::vector<shortcuts::Shortcut> claimed;
  collect(menu, ids, claimed);
  for (const std::string_view title : {"File", "Edit", "Window", "Help"}) {
    auto& entries = menu.entries;
    const auto is_menu = [&](const popup_menu::Entry& entry) {
      const auto* submenu = std::get_if<popup_menu::Submenu>(&entry.value);
      return submenu && submenu->title == title;
    };
    auto found = std::ranges::find_if(entries, is_menu);
    if (found == entries.end()) {
      const auto later = std::ranges::find_if(entries, [&](const popup_menu::Entry& entry) {
        const auto* submenu = std::get_if<popup_menu::Submenu>(&entry.value);
        return submenu && rank_of(submenu->title) > rank_of(title);
      });
      found = entries.insert(later, {popup_menu::Submenu{std::string(title), {}}});
    }
    popup_menu::PopupMenu& submenu = std::get<popup_menu::Submenu>(found->value).menu;
    for (const Standard& row : kStandard) {
      if (row.menu != title || std::ranges::find(ids, row.id) != ids.end()) continue;
      if (row.separator_before && !submenu.entries.empty()) submenu.separator();
      std::optional<shortcuts::Shortcut> chord;
      if (!row.chord.empty()) chord = shortcuts::Shortcut::of(row.chord);
      if (chord && std::ranges::find(claimed, *chord) != claimed.end()) chord.reset();
      std::string titled(row.title);
      if (const auto at = titled.find("{}"); at != std::string::npos) titled.replace(at, 2, name);
      submenu.item({.id = std::string(row.id), .title = std::move(titled), .shortcut = chord});
    }
  }
}

/// As the user would press it: Ctrl and the letter, with Shift where the chord has it.
KeyEvent key_press(const shortcuts::Shortcut& chord) {
  const char letter = chord.key_name().front();
  return {
      Key::command(static_cast<char32_t>(letter)),
      {.shift = (chord.modifiers() & shortcuts::Shortcut::shift) != 0, .cmd = true, .logo = true}};
}

void run_standard(const Standard& row, const std::weak_ptr<Shared>& shared,
                  runtime::Runtime& runtime, el::Tx& tx) {
  using runtime::host_event::KeyPressed;
  using runtime::host_event::PhysicalKey;
  if (row.id == "weft.app.quit") return tx.quit();
  if (row.id == "weft.app.about") {
    if (const auto alive = shared.lock(); alive && alive->show_about) alive->show_about();
    return;
  }
  const shortcuts::Shortcut chord = shortcuts::Shortcut::of(row.chord);
  // The key acts on the text as it stands, not on a composition that it would otherwise join.
  runtime.handle(runtime::host_event::CompositionEnded{});
  // The window's own keys are offered to the focused element first: only when nothing takes them
  // does the window close or minimize.
  if (row.id == "weft.window.minimize" || row.id == "weft.window.close") {
    using Kind = runtime::Unhandled::Kind;
    const KeyEvent press = key_press(chord);
    const auto base_char = static_cast<char32_t>(std::tolower(chord.key_name().front()));
    const Kind kind = row.id == "weft.window.minimize" ? Kind::Minimize : Kind::CloseWindow;
    const auto key = [&](bool pressed) {
      return PhysicalInput{PhysicalInput::Kind::Key, press.modifiers, pressed, false, chord.key()};
    };
    runtime.handle(
        PhysicalKey{key(true), runtime::Fallback{press, base_char, runtime::Unhandled{kind}}});
    runtime.handle(PhysicalKey{key(false), runtime::Fallback{press, base_char}});
    return;
  }
  // Ctrl+V pastes only as a key that the keyboard pressed; this is what it asks for.
  if (row.id == "weft.edit.paste") return tx.paste();
  runtime.handle(KeyPressed{key_press(chord)});
}

}  // namespace

popup_menu::Request app_menu(std::weak_ptr<Shared> shared, runtime::Runtime& runtime,
                             popup_menu::PopupAnchor anchor, bool standard, std::string name) {
  popup_menu::PopupMenu menu;
  if (const auto alive = shared.lock()) menu = alive->menu.menu();
  if (standard) add_standard(menu, name);

  const auto pick = [shared = std::move(shared), &runtime](
                        States, const std::optional<std::string>& id, el::Tx& tx) {
    if (id) pick_menu_item(shared, runtime, *id, tx);
  };
  return {std::move(menu), std::move(anchor), pick};
}

popup_menu::PopupMenu menu_bar(const Shared& shared, const std::string& name) {
  popup_menu::PopupMenu menu = shared.menu.menu();
  add_standard(menu, name);
  return menu;
}

void pick_menu_item(const std::weak_ptr<Shared>& shared, runtime::Runtime& runtime,
                    const std::string& id, el::Tx& tx) {
  for (const Standard& row : kStandard) {
    if (row.id == id) return run_standard(row, shared, runtime, tx);
  }
  const auto alive = shared.lock();
  if (!alive) return;
  if (const auto queued = alive->activate_menu_item(id); !queued)
    fmt::print(stderr, "weft: {}\n", queued.error().message());
}

}  // namespace weft::app
