#include <array>

#include "base/utf8.h"
#include "quillet/ops/sheet.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/wording.h"
#include "quillet/views/sheet/connection_sheet.h"
#include "quillet/views/sheet/sheet_parts.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/text_input.h"

namespace quillet::views {
namespace {

using state::ConnForm;
using weft_kit::Button;
using weft_kit::ButtonVariant;
using weft_kit::ControlSize;

/// A URL's error of more lines is cut short.
constexpr std::uint32_t kUrlErrorLines = 3;

El url_field(const ConnForm& form, const Kit& kit) {
  weft_kit::TextInput field(form.url_edit);
  field.label("Connection URL").placeholder("postgres://user:password@host:5432/database");
  field.font(kit.mono).icon(icons::kLink).width(std::nullopt).large();
  field.invalid(form.url_error.has_value());
  field.on_edit([](App& app) -> TextEdit& { return app.form.url_edit; });
  field.on_change(ops::url_changed).on_submit(ops::submit_url);
  El go = Button("Continue")
              .variant(ButtonVariant::Submit)
              .size(ControlSize::Large)
              .disabled(base::utf8::trim(form.url_edit.text()).empty())
              .on_press(ops::submit_url)
              .build(kit)
              .key("use-url")
              .default_button()
              // It turns usable in the keystroke's own commit, which applies at once.
              .declare_motion(weft::el::declared::appear);
  El line = el::row(el::row(field.build(kit).key("f-url")).grow().min_w(0), std::move(go));
  // The sheet is centred, so an error that made it taller would carry Continue from under the
  // pointer: its room is kept while there is none, and a longer one ends in "…" and shows whole
  // under the pointer.
  El room = el::column().key("url-error-room").w_full();
  room.h(static_cast<float>(kUrlErrorLines) * kit.small.resolved_line_height());
  if (const auto& error = form.url_error) {
    El words = el::text(*error).font(kit.small).color(kit.palette.danger.text).w_full();
    words.max_lines(kUrlErrorLines).help(*error).help_if_elided();
    // It comes with the press and goes with the next keystroke, each in its own commit.
    room.child(words.key("url-error").role("alert").declare_motion(weft::el::declared::appear));
  }
  return el::column(line.key("url-line").w_full().gap(8).items_center(), std::move(room))
      .key("url-block")
      .w_full()
      .gap(4);
}

El clipboard_offer(const ConnForm& form, const Kit& kit) {
  // From the clipboard: what would hide in it, or reorder the words around it, shows as its mark.
  const std::string shown = ops::visible_text(form.clipboard_offer->shown);
  El url = el::text(shown).font(kit.mono).color(kit.palette.text_muted).truncate();
  El words = el::column(el::text("A connection URL is on the clipboard")
                            .font(kit.small_strong)
                            .color(kit.palette.text_base),
                        url.help(shown).help_if_elided());
  El use = Button("Use it")
               .icon(icons::kClipboard)
               .on_press([offer = form.clipboard_offer->url](App& app) {
                 ops::new_connection_from_url(app, offer);
               })
               .build(kit)
               .key("use-clipboard");
  El offer = el::row(words.grow().min_w(0).gap(2), std::move(use)).key("clipboard-offer");
  offer.role("region").label("A connection URL is on the clipboard");
  offer.w_full().px(12).py(10).gap(10).items_center().radius(kit.radii.lg);
  return offer.fill(kit.palette.info.soft).border(kit.palette.info.border);
}

El drop_zone(const ConnForm& form, const Kit& kit) {
  const weft_kit::Palette& colors = kit.palette;
  El choose = Button("Choose a file…").on_press(choose_database_file).build(kit).key("choose-file");
  // Why the last drop was refused takes the title's line, so that it makes the zone no taller:
  // a taller sheet would be centred again, and move Choose from under the pointer.
  // The error names the dropped file as the other program gave it.
  const std::string refused = form.drop_error ? ops::visible_text(*form.drop_error) : "";
  El title = form.drop_error && !form.drop_refused
                 ? el::text(refused)
                       .color(colors.danger.text)
                       .key("drop-error")
                       .role("alert")
                       .truncate()
                       .help(refused)
                       .help_if_elided()
                 : el::text(form.drop_refused ? "Only a SQLite file can be dropped here"
                                              : "Drop a SQLite file here")
                       .color(colors.text_base);
  El words = el::column(title.font(kit.small_strong), note(kit, ".sqlite, .sqlite3 or .db"));
  El zone = el::row(el::icon(icons::kFile, 20).color(colors.icon_muted), words.grow().min_w(0),
                    std::move(choose));
  zone.key("drop-zone").w_full().px(14).py(12).gap(12).items_center().radius(kit.radii.lg);
  zone.fill(form.drop_hover ? colors.layer_03 : colors.layer_01);
  zone.border(form.drop_hover     ? colors.border_focus
              : form.drop_refused ? colors.danger.border
                                  : colors.border_base);
  // Only what a drop would take looks taken while it is dragged.
  zone.accepts_extensions({"sqlite", "sqlite3", "db"});
  zone.on_drop_files(
      [](App& app, const std::vector<std::string>& paths) { ops::drop_files(app, paths); });
  zone.on_drop_rejected(
      [](App& app, const std::vector<std::string>& paths) { ops::refuse_files(app, paths); });
  zone.on_rejected_hover(ops::hover_refused_drop);
  return zone.on_drop_hover(ops::hover_drop);
}

El engines(const Kit& kit) {
  struct Engine {
    Dialect driver;
    const char* key;
    const char* title;
  };
  constexpr std::array kEngines{Engine{Dialect::Postgres, "manual-postgres", "PostgreSQL"},
                                Engine{Dialect::MySql, "manual-mysql", "MySQL or MariaDB"},
                                Engine{Dialect::Sqlite, "manual-sqlite", "SQLite"}};
  El row = el::row().key("engines").w_full().gap(8);
  for (const Engine& engine : kEngines) {
    row.child(Button(engine.title)
                  .icon(engine_icon(engine.driver))
                  .size(ControlSize::Large)
                  .on_press([driver = engine.driver](App& app) { ops::manual(app, driver); })
                  .build(kit)
                  .key(engine.key)
                  .grow()
                  .justify_center());
  }
  return el::column(
             el::text("Or enter the details").font(kit.small_strong).color(kit.palette.text_muted),
             std::move(row))
      .key("manual")
      .w_full()
      .gap(6);
}

}  // namespace

El sheet_start(const App& app, const Kit& kit) {
  const ConnForm& form = app.form;
  El body = el::column(url_field(form, kit)).key("start").w_full().px(16).pt(4).pb(16).gap(16);
  if (form.clipboard_offer) body.child(clipboard_offer(form, kit));
  return body.child(drop_zone(form, kit)).child(engines(kit));
}

}  // namespace quillet::views
