#pragma once

#include <nlohmann/json_fwd.hpp>

// The forms in which element-tree dumps show what a window is asking its host for.

namespace weft::runtime {
struct HostOutbox;
struct PendingFileDialog;
}  // namespace weft::runtime

namespace weft::popup_menu {
struct PopupMenu;
nlohmann::json to_json(const PopupMenu& menu);
/// The first request's menu with its anchor and how many wait behind it; null without a request.
nlohmann::json queue_json(const runtime::HostOutbox& outbox, bool open);
}  // namespace weft::popup_menu

namespace weft::file_dialog {
nlohmann::json to_json(const runtime::PendingFileDialog& dialog);
}
