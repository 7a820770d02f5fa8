// A window for tests that watch it from outside: it copies a secret that the clipboard keeps for
// two seconds, opens a menu with every kind of entry and the application's menus, counts a global
// shortcut under a help text, and has a text field and a password field.
// What was picked and what each field holds, composition included, are shown in plain text.

#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "weft/app/app.h"
#include "weft/edit/text_edit.h"
#include "weft/launcher/launch.h"
#include "weft/runtime/cx.h"

namespace {

using namespace weft;

struct Probe {
  int copies = 0;
  int hot_keys = 0;
  /// What "drag-file" offers other applications.
  std::string drag_path;
  std::string drag_ended = "No drag yet";
  int drags = 0;
  std::string dropped = "Drop here";
  /// Whether files dragged from anywhere are over "drop-here".
  bool files_over = false;
  std::string picked = "Nothing picked";
  edit::TextEdit name;
  edit::TextEdit password = edit::TextEdit().secure();
};

/// What a field holds, and what is being composed in it.
std::string contents(const edit::TextEdit& edit) {
  const auto& preedit = edit.preedit();
  return fmt::format("[{}] composing [{}]", edit.text(), preedit ? preedit->text.view() : "");
}

el::El field(const edit::TextEdit& edit, std::string key, edit::TextEdit Probe::* member) {
  el::El input = el::text_input(edit, {.size = 14})
                     .single_line()
                     .padding(8)
                     .border(Color{0.5f, 0.5f, 0.55f, 1})
                     .on_edit([member](Probe& probe) { return &(probe.*member); });
  return el::column(std::move(input).key(key), el::text(contents(edit)).key(key + "-holds"));
}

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
  // What a menu bar would hold; like one, it leaves the focus where it is.
  el::El app_menu =
      el::text("Menu")
          .key("app-menu")
          .padding(12)
          .preserve_focus_on_press()
          .on_press([](Probe&, el::Tx& tx) { tx.popup_app_menu(std::string("app-menu")); });
  el::El hot_keys =
      el::text(probe.hot_keys == 0 ? "No hot key yet" : fmt::format("Hot key {}", probe.hot_keys))
          .key("hot-keys")
          .padding(12)
          .help("Counts the presses of the global shortcut");
  el::El drag = el::text("Drag me")
                    .key("drag-file")
                    .padding(12)
                    .drag_out([](Probe& later) -> std::optional<drag_out::DragItem> {
                      return drag_out::DragItem{.files = {later.drag_path}};
                    })
                    .on_drag_end([](Probe& later, drag_out::DragOutcome outcome, el::Tx&) {
                      later.drag_ended = fmt::format("Drag ended {}", to_string(outcome));
                      ++later.drags;
                    });
  el::El drop =
      el::text(probe.dropped)
          .key("drop-here")
          .padding(12)
          .on_drop_files([](Probe& later, const std::vector<std::string>& paths, el::Tx&) {
            later.dropped = fmt::format("Dropped {}", fmt::join(paths, " "));
          })
          .on_drop_hover([](Probe& later, bool over, el::Tx&) { later.files_over = over; });
  return el::column(
             std::move(secret), el::row(std::move(menu), std::move(app_menu)).gap(8),
             std::move(hot_keys),
             el::row(std::move(drag), std::move(drop),
                     el::text(probe.drag_ended).key("drag-ended").padding(12),
                     el::text(fmt::format("{} drags", probe.drags)).key("drag-count").padding(12),
                     el::text(probe.files_over ? "Files over" : "No files over").key("files-over")),
             field(probe.name, "name", &Probe::name),
             field(probe.password, "password", &Probe::password))
      .gap(8)
      .w_full()
      .h_full()
      .fill(Color{0.1f, 0.1f, 0.12f, 1});
}

}  // namespace

int main(int argc, char** argv) {
  app::App<Probe> probe(
      "Window probe",
      [] {
        Probe state;
        const char* path = std::getenv("WEFT_PROBE_DRAG_FILE");
        state.drag_path = path ? path : "/etc/os-release";
        return state;
      },
      view);
  // A global shortcut, which a test may change to see it refused.
  const char* chord = std::getenv("WEFT_PROBE_HOT_KEY");
  probe.window_options.panel = std::getenv("WEFT_PROBE_PANEL") != nullptr;
  probe.window_options.click_through = std::getenv("WEFT_PROBE_CLICK_THROUGH") != nullptr;
  probe.window_options.launcher = std::getenv("WEFT_PROBE_LAUNCHER") != nullptr;
  probe.window_options.visible = std::getenv("WEFT_PROBE_HIDDEN") == nullptr;
  if (const char* level = std::getenv("WEFT_PROBE_LEVEL"))
    probe.window_options.level = std::atoi(level);
  // One instance, which closing only hides, and which takes URLs: as a tray application would be.
  if (std::getenv("WEFT_PROBE_SINGLE")) {
    probe.single_instance = [](const app::Arguments&) { return "weft-window-probe"; };
    probe.hide_on_close = true;
    probe.on_open_url = [](Probe& later, const std::string& url, el::Tx&) {
      later.picked = "Opened " + url;
    };
  }
  probe.global_shortcut(chord ? chord : "super+alt+k",
                        [](Probe& later, el::Tx&) { ++later.hot_keys; });
  probe.size = {420, 400};
  probe.menu_item(
      {.id = "hello", .title = "Say Hello", .shortcut = shortcuts::Shortcut::of("cmd+shift+h")},
      [](Probe& later, el::Tx&) { later.picked = "Hello from the menu"; });
  // A second window, which goes by a command line of its own when one is given, its words split
  // at blanks.
  const char* own = std::getenv("WEFT_PROBE_OWN_ARGS");
  if (own || std::getenv("WEFT_PROBE_SECOND")) {
    app::App<Probe> second("Second probe", view);
    second.key = "own";
    second.size = {200, 120};
    if (own) second.args.emplace();
    for (std::string_view words = own ? own : ""; !words.empty();) {
      const std::size_t blank = std::min(words.find(' '), words.size());
      if (blank > 0) second.args->emplace_back(words.substr(0, blank));
      words.remove_prefix(std::min(blank + 1, words.size()));
    }
    probe.windows.push_back(std::move(second));
  }
  return launch(std::move(probe), argc, argv);
}
