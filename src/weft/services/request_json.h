#pragma once

#include <nlohmann/json_fwd.hpp>

// The forms in which element-tree dumps show what a window is asking its host for.

namespace weft::runtime {
struct PendingFileDialog;
}

namespace weft::popup_menu {
struct PopupMenu;
nlohmann::json to_json(const PopupMenu& menu);
}  // namespace weft::popup_menu

namespace weft::file_dialog {
nlohmann::json to_json(const runtime::PendingFileDialog& dialog);
}
