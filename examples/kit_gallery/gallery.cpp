/*
 * Puts the gallery's window together and describes it to the app framework. The description holds
 * the initial state, the view, a key handler and named scenes. The view takes the page from kPages
 * by the index in the state, wraps it in a split view with the page list and the icons at its
 * sides, and lays the overlays on top. Handlers change the state alone, and the next view shows
 * the result.
 */
#include "gallery.h"

#include "base/ascii.h"
#include "embedded/mono_regular.h"
#include "embedded/sans_bold.h"
#include "embedded/sans_medium.h"
#include "embedded/sans_regular.h"
#include "embedded/sans_semibold.h"
#include "weft/app/app.h"
#include "weft/runtime/cx.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/root.h"
#include "weft_kit/shell/sidebar.h"
#include "weft_kit/shell/split_view.h"
#include "weft_kit/theme/ferrowmark.h"

namespace gallery {
namespace {

// The position here is the page number in the state. The page list, the toolbar title and the
// scene names follow this table by themselves, but describe has the numbers 2 for Fields and 3 for
// Overlays written out, so a new order has to be carried over there.
constexpr struct {
  const char* title;
  El (*build)(const Gallery&, const Kit&, Overlays&);
} kPages[] = {{"Buttons", buttons_page},   {"Toggles", toggles_page}, {"Fields", fields_page},
              {"Overlays", overlays_page}, {"Rows", rows_page},       {"Tables", tables_page},
              {"Code", code_page}};

El page_list(const Gallery& app, const Kit& kit) {
  shell::SidebarSection section("Widgets");
  for (std::size_t index = 0; index < std::size(kPages); ++index) {
    // The handler copies the index, since it runs long after the loop has ended.
    section.row(shell::SidebarRow(kPages[index].title)
                    .selected(index == app.page)
                    .on_select([index](Gallery& later) { later.page = index; })
                    .build(kit)
                    .key(base::ascii::to_lower(kPages[index].title)));
  }
  return shell::Sidebar().section(section.count(std::size(kPages))).build(kit);
}

El icon_sheet(const Kit& kit) {
  const Icons& icons = kit.icons;
  El sheet = el::column().padding(8).gap(8);
  // Each icon is drawn at 32 and at 16, so that the two sizes can be compared. The list is written
  // by hand, and a new icon appears only once it is added here.
  for (const Icon* icon :
       {icons.check, icons.check_small, icons.chevron_down, icons.chevron_up, icons.caret_right,
        icons.triangle_down, icons.triangle_right, icons.close, icons.clear, icons.copy,
        icons.search, icons.lock, icons.eye, icons.eye_off, icons.circle_x, icons.dash}) {
    sheet.child(
        el::row(el::icon(*icon, 32).color(kit.palette.icon_base),
                el::icon(*icon, 16).color(kit.palette.icon_base),
                el::text(std::string(icon->name)).font(kit.small).color(kit.palette.text_muted))
            .gap(12)
            .items_center());
  }
  return el::column(std::move(sheet)).scroll_y();
}

El view(const Gallery& app, weft::runtime::Cx& cx) {
  const Kit& kit = ferrowmark::kit(cx.dark);
  // The page number is used as it is, so whoever sets it has to keep it below the 7 entries of the
  // table.
  const auto& [title, build] = kPages[app.page];
  // Starts empty for each view. The page adds to it while it is built, so it may be moved into the
  // root only after that.
  Overlays overlays;

  shell::Toolbar toolbar;
  toolbar.title(title).trailing(Button("Icons")
                                    .variant(ButtonVariant::GhostMuted)
                                    .active(app.inspector.shown)
                                    .on_press([](Gallery& later) { later.inspector.toggle(); })
                                    .build(kit)
                                    .key("show-icons"));
  const shell::SplitSettings settings{
      .toggle_in_sidebar = true,
      .content_pad_leading = 8,
      .content_pad_trailing = 4,
      .controls_inset = cx.titlebar_inset,
      .floating = true,
      .reduced_motion = cx.reduced_motion,
      .peek = shell::PeekConfig{
          .edge_delay = 0.15f, .toggle_delay = 0.4f, .leave_delay = 0.2f, .hold_margin = 24}};
  // The page is keyed by its title, so changing pages gives a different element and not the old
  // one with new content. Each side gets its state to read now and the member where a later change
  // belongs.
  El window = shell::SplitView(build(app, kit, overlays).key(title), settings)
                  .sidebar({app.sidebar, &Gallery::sidebar, page_list(app, kit)})
                  .inspector({app.inspector, &Gallery::inspector, icon_sheet(kit)})
                  .toolbar(std::move(toolbar))
                  .build(kit);
  return root(std::move(window), std::move(overlays));
}

// The inspector starts hidden; the toolbar button or the icons scene brings it up.
Gallery initial_state() {
  Gallery app;
  app.inspector.set_shown(false);
  app.orders.multi_select = true;
  return app;
}

}  // namespace

El page() {
  return el::column().px(24).py(12).gap(14).scroll_y();
}

// The caption is copied into the label first and only then moved into the key; the other way
// round, the label would be empty or undefined text. As it is the key, captions have to differ
// within a page. The fixed label width lines up the controls of all shelves.
El shelf(const Kit& kit, std::string caption) {
  El label = el::text(caption).font(kit.small).color(kit.palette.text_muted).w(96);
  return el::row(std::move(label)).key(std::move(caption)).gap(14).flex_wrap().items_center();
}

weft::app::Description describe() {
  weft::app::App<Gallery> app("Widget gallery", initial_state, view);
  app.size = {1200, 800};
  app.srgb_blend = true;
  app.fonts = {sans_regular(), sans_medium(), sans_semibold(), sans_bold(), mono_regular()};
  app.families = {"Mulish", "JetBrains Mono"};
  // Returns true for the sidebar shortcut alone, so other keys are reported as not handled here.
  app.on_key = [](Gallery& state, const weft::KeyEvent& event) {
    if (shell::is_sidebar_toggle(event)) state.sidebar.toggle();
    return shell::is_sidebar_toggle(event);
  };
  // Each page gets a scene under its title in lower case: Buttons becomes buttons. The names added
  // below must not repeat one of these.
  for (std::size_t index = 0; index < std::size(kPages); ++index) {
    app.scene(base::ascii::to_lower(kPages[index].title),
              [index](Gallery& state) { state.page = index; });
  }
  // The states that only a press reaches.
  constexpr std::size_t kFields = 2, kOverlays = 3;
  // The text has to equal the key of the first select on the fields page, which is open when the
  // two match. Without the page, the state would name a menu that is not on screen.
  app.scene("select-open", [](Gallery& state) {
    state.page = kFields;
    state.menu = "fruit";
  });
  app.scene("dialog", [](Gallery& state) {
    state.page = kOverlays;
    state.dialog = "plain";
  });
  app.scene("dialog-compact", [](Gallery& state) {
    state.page = kOverlays;
    state.dialog = "compact";
  });
  app.scene("dialog-long", [](Gallery& state) {
    state.page = kOverlays;
    state.dialog = "long";
  });
  app.scene("icons", [](Gallery& state) { state.inspector.set_shown(true); });
  app.scene("toasts", [](Gallery& state) {
    state.page = kOverlays;
    state.toasts = {0, 1, 2};
  });
  // Has to come before the return, where the app is turned into the description.
  declare_playground(app);
  return app;
}

}  // namespace gallery
