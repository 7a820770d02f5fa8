/*
 * Builds menus through a Hub and checks both what it lays out and what it finds. One helper
 * flattens a nested PopupMenu into lines of text, so that a whole menu is compared as one list.
 * The first test takes a hub through its life: items are added, attaching builds the menu and lets
 * lookups succeed, and detaching empties it again. The second attaches lists that break one rule
 * each and expects a single error and no items, then a list that comes close to breaking them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "weft/services/menus/menu_model.h"

namespace weft::native_menu {
namespace {

using popup_menu::PopupItem;
using popup_menu::PopupMenu;
using popup_menu::Separator;
using popup_menu::Submenu;

/// One line per entry, submenus indented: "Save [Ctrl+S]", "-", "> Edit".
void outline(const PopupMenu& menu, std::vector<std::string>& lines,
             const std::string& indent = "") {
  for (const popup_menu::Entry& entry : menu.entries) {
    if (const auto* item = std::get_if<PopupItem>(&entry.value)) {
      std::string line = indent + item->title;
      if (item->shortcut) line += " [" + item->shortcut->label() + "]";
      if (!item->enabled) line += " (off)";
      lines.push_back(line);
    } else if (std::holds_alternative<Separator>(entry.value)) {
      lines.push_back(indent + "-");
    } else {
      // std::get throws if the entry holds anything but a Submenu, so a further kind of entry
      // would fail here and not be left out of the outline.
      const auto& submenu = std::get<Submenu>(entry.value);
      lines.push_back(indent + "> " + submenu.title);
      outline(submenu.menu, lines, indent + "  ");
    }
  }
}

TEST(Hub, LaysItsItemsOutAsAMenuBarWouldAndFindsThemByIdTitleAndChord) {
  Hub hub;
  const auto in = [](std::string title) { return Location{Location::Menu, std::move(title)}; };
  hub.add({.title = "Check for Updates…"});
  hub.add({.id = "help", .title = "Manual", .location = in("Help")});
  hub.add({.id = "export",
           .title = "Export",
           .location = in("Tools"),
           .shortcut = shortcuts::Shortcut::of("cmd+shift+e")});
  hub.add({.id = "open",
           .title = "Open",
           .location = in("File"),
           .shortcut = shortcuts::Shortcut::of("cmd+o")});
  hub.add({.location = in("Tools"), .separator = true});
  hub.add({.id = "lint", .title = "Lint", .location = in("Tools"), .enabled = false});
  hub.add({.id = "badge", .title = "Badge", .location = {Location::Dock}});
  hub.attach();
  EXPECT_TRUE(hub.errors().empty());

  std::vector<std::string> lines;
  outline(hub.menu(), lines);
  // Help, Tools and File were added in that order but come out as File, Tools, Help, while the
  // entries inside Tools keep the order they were added in. Badge is placed in the Dock, so it is
  // absent here.
  EXPECT_EQ(lines, (std::vector<std::string>{"Check for Updates…", "> File", "  Open [Ctrl+O]",
                                             "> Tools", "  Export [Ctrl+Shift+E]", "  -",
                                             "  Lint (off)", "> Help", "  Manual"}));
  EXPECT_TRUE(hub.menu().validate());

  // Added without an id, this item goes by its title.
  EXPECT_EQ(hub.lookup("Check for Updates…")->id, "Check for Updates…");
  EXPECT_EQ(hub.lookup(shortcuts::Shortcut::of("cmd+o"))->id, "open");
  EXPECT_EQ(hub.lookup("lint").error().message(), "menu item is disabled: lint");
  EXPECT_EQ(hub.lookup("nothing").error().message(), "unknown menu item: nothing");
  hub.detach();
  EXPECT_EQ(hub.lookup("open").error().message(), "the menu's app is not running");
  EXPECT_TRUE(hub.menu().entries.empty());
}

TEST(Hub, AttachingDiscardsAnInvalidListAndKeepsWhy) {
  const std::vector<std::pair<std::vector<MenuItem>, std::string>> cases = {
      {{{.id = "a", .title = "A"}, {.id = "a", .title = "B"}}, "invalid menu: duplicate id a"},
      {{{.id = "a", .title = "  "}}, "invalid menu: empty id or title"},
      {{{.location = {Location::Menu, " "}, .separator = true}}, "invalid menu: empty menu title"},
  };
  for (const auto& [items, message] : cases) {
    Hub hub;
    for (const MenuItem& item : items) hub.add(item);
    hub.attach();
    ASSERT_EQ(hub.errors().size(), 1) << message;
    EXPECT_EQ(hub.errors()[0].message(), message);
    // The first "a" of the duplicate case is valid alone, so this shows that the whole list goes
    // and not just the entry at fault.
    EXPECT_EQ(hub.lookup("a").error().message(), "unknown menu item: a");
  }

  Hub fine;
  // Ids are compared as written: "a " and "a" differ by a space and both stand. The two separators
  // have no id, and that doesn't make them duplicates.
  fine.add({.id = "a ", .title = "A"});
  fine.add({.id = "a", .title = "B"});
  fine.add({.separator = true});
  fine.add({.separator = true});
  fine.attach();
  EXPECT_TRUE(fine.errors().empty());
  EXPECT_EQ(fine.lookup("B")->id, "a");
}

}  // namespace
}  // namespace weft::native_menu
