#pragma once

#include <memory>
#include <string>

#include "weft/el/requests.h"

namespace weft::el {
class Tx;
}

namespace weft::runtime {
class Runtime;
}

namespace weft::app {

class Shared;

/// The menus that a menu bar would hold, for a desktop that gives the window none: the
/// application's items, then, with `standard`, the application's own rows as Linux desktops place
/// them, Quit at the end of File and About in Help, and Edit and Window. Picking an application's
/// item queues its handler; an Edit item is its shortcut pressed for the focused element;
/// Minimize and Close act on the window; Quit ends the application and About shows its about box.
/// `name` is the application's, for its rows. The keyboard is the runtime's that shows the menu,
/// and outlives it.
popup_menu::Request app_menu(std::weak_ptr<Shared> shared, runtime::Runtime& runtime,
                             popup_menu::PopupAnchor anchor, bool standard, std::string name);

/// The same menus for the desktop's global menu bar, with the standard rows.
popup_menu::PopupMenu menu_bar(const Shared& shared, const std::string& name);
/// Carries out the item of `app_menu` or `menu_bar` that was picked, as the menu would.
void pick_menu_item(const std::weak_ptr<Shared>& shared, runtime::Runtime& runtime,
                    const std::string& id, el::Tx& tx);

}  // namespace weft::app
