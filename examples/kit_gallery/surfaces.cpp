/*
 * Builds two gallery pages, one for dialogs and toasts and one for sidebar rows, as elements made
 * afresh from the Gallery state. Nothing here changes that state while building: handlers attached
 * to the elements do so later, and the next build shows the result. A dialog is open when its key
 * equals `dialog`, and a toast is shown for each number in `toasts`, so opening and closing are
 * plain edits of those two fields. Dialogs and toasts go into the Overlays list that the caller
 * passes in, while the rest of a page is returned.
 */
#include "gallery.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/dialog.h"
#include "weft_kit/controls/menu.h"
#include "weft_kit/controls/text_input.h"
#include "weft_kit/controls/toast.h"
#include "weft_kit/shell/sidebar.h"

namespace gallery {
namespace {

// Clearing the key is enough to close whichever dialog is open. It serves both as the press
// handler of the dialog buttons and as on_close.
void close_dialog(Gallery& app) {
  app.dialog.clear();
}

// The number counts on from the last toast, not from the length of the list: with 0 and 2 left
// after closing 1, the next is 3. Using the length would give 2 twice.
void add_toast(Gallery& app) {
  app.toasts.push_back(app.toasts.empty() ? 0 : app.toasts.back() + 1);
}

// Both buttons do the same, close the dialog; `action` and `variant` change the look of the second
// one.
El dialog_buttons(const Kit& kit, const char* action, ButtonVariant variant) {
  const auto button = [&](const char* label, ButtonVariant look) {
    return Button(label)
        .variant(look)
        .roomy()
        .size(ControlSize::Small)
        .on_press(close_dialog)
        .build(kit);
  };
  return el::row(button("Cancel", ButtonVariant::Ghost), button(action, variant))
      .padding(16)
      .gap(8)
      .justify_end();
}

// Builds all three dialogs every time and lets open() decide. As `dialog` holds one key, at most
// one of them is open.
void add_dialogs(const Gallery& app, const Kit& kit, Overlays& overlays) {
  const auto dialog = [&](const char* key, const char* title) -> Dialog {
    return Dialog(key, title).open(app.dialog == key).on_close(close_dialog);
  };
  // The spacer takes the free height above the buttons; the two compact dialogs go without.
  dialog("plain", "A dialog of the standard height")
      .child(el::spacer())
      .child(dialog_buttons(kit, "Done", ButtonVariant::Contrast))
      .build(kit, overlays);
  dialog("compact", "Delete 3 drafts?")
      .description("They are removed for everyone in the workspace, and this cannot be undone.")
      .width(440)
      .compact()
      .child(dialog_buttons(kit, "Delete", ButtonVariant::Danger))
      .build(kit, overlays);

  // Forty fields give the form its height. Each shows a new, empty TextEdit and has no edit
  // handler, so Gallery keeps nothing for them.
  El form = el::column().px(16).py(2).gap(8);
  for (int field = 1; field <= 40; ++field) {
    const std::string name = "Field " + std::to_string(field);
    form.child(TextInput(TextEdit()).placeholder(name).width(std::nullopt).build(kit));
  }
  // `form` is moved from here. The buttons are a sibling of the scroller, not inside it, so they
  // don't scroll away with the fields.
  dialog("long", "A form that is higher than the window")
      .compact()
      .child(fit_scroll(std::move(form)))
      .child(dialog_buttons(kit, "Save", ButtonVariant::Submit))
      .build(kit, overlays);
}

// The look follows from id % 3: 0 is a bare "Saved", 1 the failure with its description and
// button, 2 "Saved" with a check mark. Three toasts in a row therefore show all three looks.
El toast(const Kit& kit, int id) {
  Toast card("toast" + std::to_string(id), id % 3 == 1 ? "The export failed" : "Saved");
  if (id % 3 == 1) {
    card.lead(el::icon(*kit.icons.circle_x, 16).color(kit.palette.danger.text))
        .description("The disk filled up after 1,204 of 3,000 pages had been written.")
        .action(Button("Try again").build(kit));
  } else if (id % 3 == 2) {
    card.lead(el::icon(*kit.icons.check_small, 16).color(kit.palette.success.text));
  }
  // Closes by number, not by position, since positions shift as other toasts go.
  return card.on_close([id](Gallery& app) { std::erase(app.toasts, id); }).build(kit);
}

std::vector<El> sample_rows(const Gallery& app, const Kit& kit) {
  using shell::SidebarRow;
  using shell::StatusMark;
  std::vector<El> rows;
  const auto add = [&](SidebarRow&& row) {
    // Taken before the push, so it is the row's own position, and it serves as selection, handler
    // value and key at once. A chosen_row of 1 marks "With an icon". Inserting a row shifts the
    // numbers of those after it.
    const std::size_t index = rows.size();
    row.selected(index == app.chosen_row);
    row.on_select([index](Gallery& later) { later.chosen_row = index; });
    rows.push_back(row.build(kit).key("row" + std::to_string(index)));
  };
  add(SidebarRow("Plain"));
  add(SidebarRow("With an icon").icon(*kit.icons.lock).detail("12k"));
  add(SidebarRow("Indented").icon(*kit.icons.copy).indent(1).badge("3"));
  add(SidebarRow("A title that is far too long for the room it has").detail("now"));
  add(SidebarRow("Two lines").subtitle("Without an icon").status(StatusMark::Unread));
  add(SidebarRow("With an avatar")
          .subtitle("Needs attention")
          .subtitle_color(kit.palette.warning.text)
          .avatar(el::row().size(12, 12).radius(6).fill(kit.palette.success.solid))
          .status(StatusMark::Warning));
  // Its close button adds a toast; the row itself stays, as the rows are fixed.
  add(SidebarRow("Busy, and closable").status(StatusMark::Busy).on_close(add_toast));
  // The text is read from `app.name` and the member pointer says where edits go, so renaming
  // changes the name in the shared state.
  add(SidebarRow("Renaming").icon(*kit.icons.eye).rename({app.name, &Gallery::name}));
  add(SidebarRow("Being dragged").reorder({.dragging = true, .drag_offset = 4}));
  return rows;
}

}  // namespace

El overlays_page(const Gallery& app, const Kit& kit, Overlays& overlays) {
  add_dialogs(app, kit, overlays);
  ToastRegion region;
  // Toasts are built in the order of the list, oldest first.
  for (int id : app.toasts) region.toast(toast(kit, id));
  overlays.push_back(region.build());

  // One string is the label, the element's key and the value put into `dialog`, so it must match a
  // key in add_dialogs(). The handler may keep the pointer because it is to a string literal.
  const auto opener = [&](const char* key) -> El {
    return Button(key).on_press([key](Gallery& later) { later.dialog = key; }).build(kit).key(key);
  };
  return page()
      .child(shelf(kit, "Dialogs").children(std::array{"plain", "compact", "long"}, opener))
      .child(shelf(kit, "Toasts")
                 .child(Button("Add").on_press(add_toast).build(kit).key("add-toast")));
}

El rows_page(const Gallery& app, const Kit& kit, Overlays&) {
  using shell::SidebarSection;
  // count(9) is written by hand and has to match the number of rows that sample_rows() adds.
  El sections = shell::Sidebar({.header_top = 8})
                    .header(TextInput(app.search)
                                .on_edit(&Gallery::search)
                                .placeholder("Filter")
                                .icon(*kit.icons.search)
                                .width(std::nullopt)
                                .build(kit))
                    .section(SidebarSection("Rows")
                                 .count(9)
                                 .collapsed(app.section_collapsed)
                                 .on_toggle([](Gallery& later) { later.section_collapsed ^= true; })
                                 .action(IconButton(*kit.icons.dash).label("Remove").build(kit))
                                 .rows(sample_rows(app, kit)))
                    .section(SidebarSection("Collapsed").count(0).collapsed(true))
                    .footer(shell::SidebarRow("In the footer").icon(*kit.icons.eye_off).build(kit))
                    .build(kit);

  // The theme's kits live as long as the process, so a row builder may keep one.
  const auto endless_row = [&kit](const Gallery&, std::size_t index) {
    // Every tenth index is a header: 0, 10, up to 1990. Of the 2000 rows, 200 are headers and 1800
    // are items.
    const std::string number = std::to_string(index);
    if (index % 10 == 0) return shell::SidebarHeader("From " + number).build(kit);
    return shell::SidebarRow("Item " + number).icon(*kit.icons.copy).build(kit);
  };
  // The keys come from the index alone, so they are unique within the list.
  const auto key = [](const Gallery&, std::size_t index) { return std::to_string(index); };
  El endless = shell::Sidebar().rows({2000, key, endless_row}).build(kit);

  // Moves the sidebar out of its argument, so `sections` and `endless` can each be passed once.
  const auto pane = [&](El& sidebar) -> El {
    return el::column(std::move(sidebar)).w(260).radius(kit.radii.md).fill(kit.palette.bg_deep);
  };
  return el::row(pane(sections), pane(endless)).padding(24).pt(12).gap(24);
}

}  // namespace gallery
