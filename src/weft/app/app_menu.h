#pragma once

#include "weft/app/app_handle.h"
#include "weft/el/popup_menu.h"

namespace weft::app {

/// Opens the application's menu items as a pop-up, for desktops without a menu bar. The picked
/// item's handler runs as if it had been chosen from one.
void popup_app_menu(const WindowHandle& window, popup_menu::PopupAnchor anchor, el::Tx& tx);

}  // namespace weft::app
