#include "weft/app/app_menu.h"

#include <cstdio>

#include <fmt/format.h>

#include "weft/el/tx.h"

namespace weft::app {

void popup_app_menu(const WindowHandle& window, popup_menu::PopupAnchor anchor, el::Tx& tx) {
  tx.popup_menu(window.shared().menu.as_popup(), std::move(anchor),
                [window](States, const std::optional<std::string>& id) {
                  if (!id) return;
                  if (const auto queued = window.shared().activate_menu_item(*id); !queued) {
                    fmt::print(stderr, "weft: {}\n", queued.error().message());
                  }
                });
}

}  // namespace weft::app
