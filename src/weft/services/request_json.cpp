/*
 * Turns a window's pending popup menus and file dialogs into JSON. A menu is converted entry by
 * entry, and a submenu goes back through the same conversion, so the output nests as the menu
 * does. Optional values that are absent leave their key out.
 */
#include "weft/services/request_json.h"

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/overloaded.h"
#include "base/utf8.h"
#include "weft/runtime/host/host_outbox.h"

using nlohmann::json;

namespace weft::popup_menu {
namespace {

json item_json(const PopupItem& item) {
  json object = {
      {"checked", item.checked}, {"enabled", item.enabled}, {"id", item.id}, {"title", item.title}};
  if (item.shortcut) object["keyEquivalent"] = item.shortcut->to_string();
  if (item.symbol) object["symbol"] = *item.symbol;
  return object;
}

}  // namespace

json to_json(const PopupMenu& menu) {
  const base::Overloaded entry_json{
      [](const PopupItem& item) { return item_json(item); },
      [](const Separator&) { return json{{"separator", true}}; },
      [](const Submenu& sub) { return json{{"menu", to_json(sub.menu)}, {"submenu", sub.title}}; }};
  // Starting from an empty array keeps `items` an array for a menu without entries.
  json object = {{"items", json::array()}};
  for (const Entry& entry : menu.entries) {
    object["items"].push_back(std::visit(entry_json, entry.value));
  }
  if (menu.selected) object["selected"] = *menu.selected;
  return object;
}

json queue_json(const runtime::HostOutbox& outbox, bool open) {
  if (outbox.popups.empty()) return nullptr;
  const Request& request = outbox.popups.front();
  const base::Overloaded anchor_json{
      [](const std::string& key) { return json{{"key", key}}; },
      [](Vec2 point) { return json{{"x", point.x}, {"y", point.y}}; }};
  json object = to_json(request.menu);
  object["anchor"] = std::visit(anchor_json, request.anchor);
  object["open"] = open;
  // The front request is the one described, so three popups give 2. The early return for an empty
  // queue keeps this unsigned subtraction from wrapping.
  object["queued"] = outbox.popups.size() - 1;
  return object;
}

}  // namespace weft::popup_menu

namespace weft::file_dialog {

json to_json(const runtime::PendingFileDialog& dialog) {
  const FileDialogOptions& options = dialog.options;
  json object = {{"filters", json::array()},
                 {"kind", base::ascii::to_lower(to_string(dialog.kind))},
                 {"title", options.title}};
  for (const FileFilter& filter : options.filters) {
    object["filters"].push_back({{"extensions", filter.extensions}, {"name", filter.name}});
  }
  // A path need not be valid UTF-8, and the JSON library by default throws when it serialises
  // invalid bytes, so the directory is repaired first.
  if (options.directory) object["directory"] = base::utf8::repair(*options.directory);
  if (options.file_name) object["fileName"] = *options.file_name;
  return object;
}

}  // namespace weft::file_dialog
