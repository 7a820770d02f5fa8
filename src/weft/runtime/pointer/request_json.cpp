/*
 * Builds JSON for a pop-up menu, the pop-up request at the head of the outbox and a pending file
 * dialog. menu_json and entry_json call each other, so submenus nest as deep as the menu does.
 * Absent optional values leave their key out instead of writing null.
 */
#include "weft/runtime/pointer/request_json.h"

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace weft::runtime {
namespace {

using nlohmann::json;

json item_json(const popup_menu::PopupItem& item) {
  json object{
      {"id", item.id}, {"title", item.title}, {"enabled", item.enabled}, {"checked", item.checked}};
  if (item.shortcut) object["keyEquivalent"] = item.shortcut->to_string();
  if (item.symbol) object["symbol"] = *item.symbol;
  return object;
}

// Entries carry no type field; a reader tells them apart by their keys.
json entry_json(const popup_menu::Entry& entry) {
  if (const auto* item = std::get_if<popup_menu::PopupItem>(&entry.value)) return item_json(*item);
  if (const auto* submenu = std::get_if<popup_menu::Submenu>(&entry.value)) {
    return {{"submenu", submenu->title}, {"menu", menu_json(submenu->menu)}};
  }
  // Both pairs of braces are needed: a single pair would give the array ["separator", true].
  return {{"separator", true}};
}

}  // namespace

json menu_json(const popup_menu::PopupMenu& menu) {
  // Set up front so that an empty menu still has an array here.
  json object{{"items", json::array()}};
  for (const popup_menu::Entry& entry : menu.entries) object["items"].push_back(entry_json(entry));
  if (menu.selected) object["selected"] = *menu.selected;
  return object;
}

json popup_json(const HostOutbox& outbox, bool open) {
  if (outbox.popups.empty()) return nullptr;
  const popup_menu::Request& request = outbox.popups.front();
  json object = menu_json(request.menu);
  object["open"] = open;
  // Three requests give 2. The empty check above keeps the subtraction from wrapping.
  object["queued"] = outbox.popups.size() - 1;
  if (const Point* point = std::get_if<Point>(&request.anchor)) {
    object["anchor"] = {{"x", point->x}, {"y", point->y}};
  } else {
    object["anchor"] = {{"key", std::get<std::string>(request.anchor)}};
  }
  return object;
}

json file_dialog_json(const PendingFileDialog& dialog) {
  const file_dialog::FileDialogOptions& options = dialog.options;
  json object{{"kind", base::utf8::to_lower(to_string(dialog.kind))},
              {"title", options.title},
              {"filters", json::array()}};
  for (const file_dialog::FileFilter& filter : options.filters) {
    object["filters"].push_back({{"name", filter.name}, {"extensions", filter.extensions}});
  }
  // The JSON library by default throws when it dumps invalid UTF-8, so the text is repaired first.
  if (options.directory) object["directory"] = base::utf8::repair(*options.directory);
  if (options.file_name) object["fileName"] = base::utf8::repair(*options.file_name);
  return object;
}

}  // namespace weft::runtime
