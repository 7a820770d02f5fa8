#pragma once

#include <nlohmann/json_fwd.hpp>

// The forms in which element-tree dumps show what a window is asking its host for.

namespace weft::popup_menu {
struct PopupMenu;
}

namespace weft::runtime {
class HostOutbox;
struct PendingFileDialog;
}  // namespace weft::runtime

namespace weft::tooling {

nlohmann::json menu_json(const popup_menu::PopupMenu& menu);
/// The first request's menu with its anchor and how many wait behind it; null without a request.
nlohmann::json popup_queue_json(const runtime::HostOutbox& outbox, bool open);
nlohmann::json file_dialog_json(const runtime::PendingFileDialog& dialog);

}  // namespace weft::tooling
