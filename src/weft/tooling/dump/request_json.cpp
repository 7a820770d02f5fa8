/*
 * Turns pending host requests, such as popup menus and file dialogs, into JSON for the
 * element-tree dump. Popup output builds on `menu_json`, which calls itself for submenus, and then
 * adds the state of the queue. Most optional values are left out when unset, so a reader should
 * test for the key.
 */
#include "weft/tooling/dump/request_json.h"

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/overloaded.h"
#include "base/utf8.h"
#include "weft/runtime/host/host_outbox.h"

using nlohmann::json;

namespace weft::tooling {
namespace {

using popup_menu::PopupItem;
using popup_menu::PopupMenu;

json item_json(const PopupItem& item) {
  json object = {
      {"checked", item.checked}, {"enabled", item.enabled}, {"id", item.id}, {"title", item.title}};
  if (item.shortcut) object["keyEquivalent"] = item.shortcut->to_string();
  if (item.symbol) object["symbol"] = *item.symbol;
  return object;
}

}  // namespace

json menu_json(const PopupMenu& menu) {
  const base::Overloaded entry_json{
      [](const PopupItem& item) { return item_json(item); },
      [](const popup_menu::Separator&) { return json{{"separator", true}}; },
      [](const popup_menu::Submenu& sub) {
        // Nesting follows the menu's own depth.
        return json{{"menu", menu_json(sub.menu)}, {"submenu", sub.title}};
      }};
  // Starting from an array makes an empty menu show `[]` instead of lacking the key.
  json object = {{"items", json::array()}};
  for (const popup_menu::Entry& entry : menu.entries) {
    object["items"].push_back(std::visit(entry_json, entry.value));
  }
  if (menu.selected) object["selected"] = *menu.selected;
  return object;
}

json popup_queue_json(const runtime::HostOutbox& outbox, bool open) {
  if (outbox.popups().empty()) return nullptr;
  const popup_menu::Request& request = outbox.popups().front();
  // The anchor's keys tell its kind: `key` for an element, `x` and `y` for a point.
  const base::Overloaded anchor_json{
      [](const std::string& key) { return json{{"key", key}}; },
      [](Vec2 point) { return json{{"x", point.x}, {"y", point.y}}; }};
  json object = menu_json(request.menu);
  object["anchor"] = std::visit(anchor_json, request.anchor);
  object["open"] = open;
  // The request shown is not counted, so three popups give 2. The early return keeps this from
  // wrapping below zero.
  object["queued"] = outbox.popups().size() - 1;
  return object;
}

json file_dialog_json(const runtime::PendingFileDialog& dialog) {
  const file_dialog::FileDialogOptions& options = dialog.options;
  json object = {{"filters", json::array()},
                 {"kind", base::ascii::to_lower(to_string(dialog.kind))},
                 {"title", options.title}};
  for (const file_dialog::FileFilter& filter : options.filters) {
    object["filters"].push_back({{"extensions", filter.extensions}, {"name", filter.name}});
  }
  // A path may hold bytes that are not UTF-8, which the JSON library refuses to write by default.
  if (options.directory) object["directory"] = base::utf8::repair(*options.directory);
  if (options.file_name) object["fileName"] = *options.file_name;
  return object;
}

}  // namespace weft::tooling
