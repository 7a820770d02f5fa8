#pragma once

// Pop-up menus and file dialogs as element-tree dumps show them.

#include <nlohmann/json_fwd.hpp>

#include "weft/runtime/host/host_outbox.h"

namespace weft::runtime {

nlohmann::json menu_json(const popup_menu::PopupMenu& menu);
/// The first request, with how many wait behind it; null when there is none.
nlohmann::json popup_json(const HostOutbox& outbox, bool open);
nlohmann::json file_dialog_json(const PendingFileDialog& dialog);

}  // namespace weft::runtime
