// A window for tests that watch it from outside: it copies a secret that the clipboard keeps for
// two seconds, and opens a menu with every kind of entry, showing what was picked from it.

#include <optional>
#include <string>

#include "weft/app/app.h"
#include "weft/launcher/launch.h"
#include "weft/runtime/cx.h"

namespace {

using namespace weft;

struct Probe {
  int copies = 0;
  std::string picked = "Nothing picked";
};

popup_menu::PopupMenu every_kind_of_entry() {
  using shortcuts::Shortcut;
  popup_menu::PopupMenu sort_by;
  sort_by.item({.id = "name", .title = "Name"}).item({.id = "date", .title = "Date"});
  popup_menu::PopupMenu menu;
  menu.item({.id = "hidden", .title = "Show hidden", .checked = true})
      .item({.id = "copy", .title = "Copy", .shortcut = Shortcut::of("cmd+c")})
      .separator()
      .item({.id = "paste", .title = "Paste", .shortcut = Shortcut::of("cmd+v"), .enabled = false})
      .submenu("Sort by", std::move(sort_by))
      .item({.id = "rock", .title = "Rock & Roll\tLive", .shortcut = Shortcut::of("cmd+shift+r")});
  return menu;
}

el::El view(const Probe& probe, runtime::Cx&) {
  el::El secret = el::text(probe.copies == 0 ? "Copy the secret" : "Copied")
                      .key("copy-secret")
                      .padding(12)
                      .on_press([](Probe& later, el::Tx& tx) {
                        ++later.copies;
                        tx.copy_secret("correct horse battery staple", 2);
                      });
  el::El menu =
      el::text(probe.picked)
          .key("menu")
          .padding(12)
          .on_secondary_press([](Probe&, const el::PointerEvent& event, el::Tx& tx) {
            tx.popup_menu(every_kind_of_entry(), event.window,
                          [](Probe& later, const std::optional<std::string>& id, el::Tx&) {
                            later.picked = id ? "Picked " + *id : "Dismissed";
                          });
          });
  return el::column(std::move(secret), std::move(menu))
      .w_full()
      .h_full()
      .fill(Color{0.1f, 0.1f, 0.12f, 1});
}

}  // namespace

int main(int argc, char** argv) {
  app::App<Probe> probe("Window probe", view);
  probe.size = {420, 400};
  return launch(std::move(probe), argc, argv);
}
