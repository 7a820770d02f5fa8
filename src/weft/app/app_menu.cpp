#include "weft/app/app_menu.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "weft/app/shared.h"
#include "weft/el/tx.h"
#include "weft/runtime/host/action.h"
#include "weft/runtime/input/keyboard.h"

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

constexpr auto kStandard = std::to_array<Standard>({
    {"Edit", "weft.edit.undo", "Undo", "cmd+z"},
    {"Edit", "weft.edit.redo", "Redo", "cmd+shift+z"},
    {"Edit", "weft.edit.cut", "Cut", "cmd+x", true},
    {"Edit", "weft.edit.copy", "Copy", "cmd+c"},
    {"Edit", "weft.edit.paste", "Paste", "cmd+v"},
    {"Edit", "weft.edit.select-all", "Select All", "cmd+a"},
    {"Window", "weft.window.minimize", "Minimize", "cmd+m"},
    {"Window", "weft.window.close", "Close", "cmd+w"},
});

void add_standard(popup_menu::PopupMenu& menu) {
  for (const std::string_view title : {"Edit", "Window"}) {
    popup_menu::PopupMenu submenu;
    for (const Standard& row : kStandard) {
      if (row.menu != title) continue;
      if (row.separator_before) submenu.separator();
      submenu.item({.id = std::string(row.id),
                    .title = std::string(row.title),
                    .shortcut = shortcuts::Shortcut::of(row.chord)});
    }
    menu.submenu(std::string(title), std::move(submenu));
  }
}

/// As the user would press it: Ctrl and the letter, with Shift where the chord has it.
KeyEvent key_press(const shortcuts::Shortcut& chord) {
  const char letter = chord.key_name().front();
  return {
      Key::command(static_cast<char32_t>(letter)),
      {.shift = (chord.modifiers() & shortcuts::Shortcut::shift) != 0, .cmd = true, .logo = true}};
}

void run_standard(const Standard& row, runtime::Keyboard& keyboard, el::Tx& tx) {
  const shortcuts::Shortcut chord = shortcuts::Shortcut::of(row.chord);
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
    keyboard.physical_then(key(true),
                           runtime::Fallback{press, base_char, runtime::Unhandled{kind}});
    keyboard.physical_then(key(false), runtime::Fallback{press, base_char});
    return;
  }
  // Ctrl+V pastes only as a key that the keyboard pressed; this is what it asks for.
  if (row.id == "weft.edit.paste") return tx.paste();
  keyboard.queue_key(key_press(chord));
}

}  // namespace

popup_menu::Request app_menu(std::weak_ptr<Shared> shared, runtime::Keyboard& keyboard,
                             popup_menu::PopupAnchor anchor, bool standard) {
  popup_menu::PopupMenu menu;
  if (const auto alive = shared.lock()) menu = alive->menu.menu();
  if (standard) add_standard(menu);

  const auto pick = [shared = std::move(shared), &keyboard](
                        States, const std::optional<std::string>& id, el::Tx& tx) {
    if (id) pick_menu_item(shared, keyboard, *id, tx);
  };
  return {std::move(menu), std::move(anchor), pick};
}

popup_menu::PopupMenu menu_bar(const Shared& shared) {
  popup_menu::PopupMenu menu = shared.menu.menu();
  add_standard(menu);
  return menu;
}

void pick_menu_item(const std::weak_ptr<Shared>& shared, runtime::Keyboard& keyboard,
                    const std::string& id, el::Tx& tx) {
  for (const Standard& row : kStandard) {
    if (row.id == id) return run_standard(row, keyboard, tx);
  }
  const auto alive = shared.lock();
  if (!alive) return;
  if (const auto queued = alive->activate_menu_item(id); !queued)
    fmt::print(stderr, "weft: {}\n", queued.error().message());
}

}  // namespace weft::app
