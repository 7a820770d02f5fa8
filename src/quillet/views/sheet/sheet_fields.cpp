/*
 * Builds the parts of the connection sheet that follow its start step: the fields, the status of
 * the last test or save, and the row of buttons. They read `ConnForm` and change nothing
 * themselves; typing, picks and presses go to callbacks that get the live `App`, and the next
 * build shows the outcome. `sheet_fields` stacks the origin line, the name, either the server's
 * fields or the file's, and the environment. Text inputs go through `field`, which also passes on
 * what kind of setting changed.
 */
#include <array>

#include "quillet/ops/sheet.h"
#include "quillet/views/shared/choice.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/wording.h"
#include "quillet/views/sheet/connection_sheet.h"
#include "quillet/views/sheet/sheet_parts.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/segmented.h"
#include "weft_kit/controls/spinner.h"
#include "weft_kit/controls/switch.h"
#include "weft_kit/controls/text_input.h"

namespace quillet::views {
namespace {

using ops::SheetChange;
using quillet_core::store::usual_port;
using state::ConnForm;
using state::Step;
using weft_kit::Button;
using weft_kit::ButtonVariant;
using weft_kit::ControlSize;

struct Field {
  const char* key;
  const char* label;
  // A pointer to member and not a reference: `field` uses it to read the form now and, in the edit
  // callback, to reach the same edit in the form as it is then.
  TextEdit ConnForm::* edit;
  std::string placeholder = {};
  /// None for a setting that doesn't decide whether the connection works.
  std::optional<SheetChange> change = {};
  std::string hint = {};
};

El field(const ConnForm& form, const Kit& kit, Field field) {
  weft_kit::TextInput input(form.*field.edit);
  input.label(field.label).placeholder(field.placeholder).width(std::nullopt);
  input.on_edit([edit = field.edit](App& app) -> TextEdit& { return app.form.*edit; });
  // Submitting from a field runs the same operation as the Save button.
  input.on_submit(ops::save_connection);
  // Without a `change`, as for the name, edits still reach the form, but `sheet_changed` isn't
  // called.
  if (field.change) {
    input.on_change([change = *field.change](App& app) { ops::sheet_changed(app, change); });
  }
  return labelled_field(kit, field.label, input.build(kit).key(field.key), std::move(field.hint))
      .w_full();
}

/// Side by side; the first takes the room that the second leaves, or half of it.
El pair(El first, El second, std::optional<float> second_width = {}) {
  if (second_width) {
    second.w(*second_width);
  } else {
    second.w(0).grow();
  }
  // A width of zero with `grow` shares out the room without regard to content. In a row of 500,
  // less the gap of 10, two growing fields get 245 each; with the second fixed at 104, the first
  // gets 386.
  return el::row(first.w(0).grow(), std::move(second)).w_full().gap(10).items_start();
}

El origin(const App& app, const Kit& kit) {
  const ConnForm& form = app.form;
  const ConnectionConfig* edited = form.editing_id ? app.connection(*form.editing_id) : nullptr;
  // The stored connection names the engine only while the form still has its dialect. Otherwise
  // the form's own `server_kind` decides, so a stored MariaDB doesn't lend its name to another
  // engine.
  const std::string_view engine = edited && edited->dialect == form.driver
                                      ? engine_name(*edited)
                                      : engine_name(form.driver, form.server_kind);
  El line = el::row(badge(kit, std::string(engine), neutral_tone(kit), &engine_icon(form.driver)))
                .key("origin")
                .w_full()
                .gap(8)
                .items_center();
  // Just the Review step names a source. The URL wins over a picked file, and what is left counts
  // as dropped.
  const char* source = form.step != Step::Review ? ""
                       : form.filled_from_url    ? "From the connection URL"
                       : form.picked_file        ? "From the file you chose"
                                                 : "From the dropped file";
  // Added even when it is empty, since its growth pushes the button to the far end of the line.
  line.child(note(kit, source).truncate().grow().min_w(0).key("source"));
  if (form.step == Step::Edit) return line;
  return line.child(Button("Start over")
                        .icon(icons::kArrowLeft)
                        .variant(ButtonVariant::GhostMuted)
                        .on_press(ops::back_to_start)
                        .build(kit)
                        .key("back"));
}

El server_fields(const App& app, const Kit& kit, weft_kit::Overlays& menus) {
  const ConnForm& form = app.form;
  const std::string password_hint = form.step == Step::Edit ? "Unchanged unless you type one" : "";
  // The menu of this choice goes into `menus` and not into the fields, so that the sheet can lay
  // it over the dialog.
  El tls = choice<SslMode>(app, "tls",
                           {{"Off", SslMode::Disable},
                            {"When the server offers it", SslMode::Prefer},
                            {"Required", SslMode::Require}},
                           form.tls, ops::choose_tls)
               .framed()
               .build(kit, menus)
               .w_full();
  // The usual port is a placeholder: it shows in an empty field and isn't written into the form
  // here.
  El port = field(form, kit,
                  {"f-port", "Port", &ConnForm::port_edit, std::to_string(usual_port(form.driver)),
                   SheetChange::Address});
  // Host and port report a change of address; user, password and database report a change of
  // login.
  El fields = el::column(
      pair(field(form, kit,
                 {"f-host", "Host", &ConnForm::host_edit, "localhost", SheetChange::Address}),
           std::move(port), 104),
      pair(field(form, kit, {"f-user", "User", &ConnForm::user_edit, "", SheetChange::Login}),
           field(form, kit,
                 {"f-password", "Password", &ConnForm::password_edit,
                  form.step == Step::Edit ? "Stored" : "", SheetChange::Login, password_hint})),
      pair(field(form, kit,
                 {"f-database", "Database", &ConnForm::database_edit, "", SheetChange::Login}),
           labelled_field(kit, "TLS", std::move(tls))));
  fields.key("server").w_full().gap(12);
  if (form.driver != Dialect::MySql) return fields;
  // The driver would hand the password to any server that asks for it so.
  El allow = weft_kit::Switch(form.clear_text_password)
                 .label("Send the password in clear text without TLS")
                 .label_hidden()
                 .size(weft_kit::ControlSize::Small)
                 .on_press(&ops::toggle_clear_text_password)
                 .build(kit)
                 .key("clear-text-password");
  El words = el::column(el::text("Send the password in clear text without TLS").font(kit.small),
                        note(kit,
                             "Only if the server's login needs it, as PAM's does, on a "
                             "network you trust."));
  words.grow().min_w(0).gap(2);
  return fields.child(el::row(std::move(words), std::move(allow))
                          .key("clear-text")
                          .w_full()
                          .gap(12)
                          .items_center());
}

El file_field(const ConnForm& form, const Kit& kit) {
  El path = field(form, kit,
                  {"f-path", "Database file", &ConnForm::path_edit, "~/code/app/dev.sqlite",
                   SheetChange::Login, "“~” is your home folder."});
  El choose = Button("Choose…").on_press(choose_database_file).build(kit).key("choose-file");
  // The button has no label over it, so the padding of 20 lowers it towards the level of the
  // input.
  return el::row(path.w(0).grow(), el::column(std::move(choose)).pt(20))
      .key("file")
      .w_full()
      .gap(8)
      .items_start();
}

El environment(const ConnForm& form, const Kit& kit) {
  std::vector<std::string> names;
  for (EnvTag env : {EnvTag::Local, EnvTag::Development, EnvTag::Staging, EnvTag::Production})
    names.emplace_back(env_name(env));
  // A segment's index and the value of `EnvTag` are cast to each other in both directions, so the
  // order of the names above must match the enum's values, from zero up. A mismatch would store
  // another environment than the one picked.
  El control = weft_kit::SegmentedControl(std::move(names), static_cast<std::size_t>(form.env))
                   .layout(weft_kit::SegmentLayout::FullWidth)
                   .on_pick([](App& app, std::size_t index) {
                     ops::choose_env(app, static_cast<EnvTag>(index));
                   })
                   .build(kit)
                   .key("env")
                   .label("Environment");
  const bool production = form.env == EnvTag::Production;
  // Where the marks are: the sidebar, beside Run, the Access tab, approval requests and the
  // delete dialog.
  El hint = note(kit, production ? "Shown in red in the sidebar, beside Run, on the Access tab and "
                                   "on approval requests, and named when you delete rows."
                                 : "Production connections show in red in the sidebar, beside "
                                   "Run, on the Access tab and on approval requests.");
  if (production) hint.color(kit.palette.danger.text);
  // The hint is added here instead of being passed as text, because `labelled_field` would build
  // its own in the muted colour, with no way to turn it red.
  return labelled_field(kit, "Environment", std::move(control)).child(hint.key("hint"));
}

/// An error of more lines scrolls in the status.
constexpr int kStatusLines = 2;

}  // namespace

// A save or a delete comes after the test whose outcome it replaces: typing and testing clear its
// error.
El sheet_status(const ConnForm& form, const Kit& kit) {
  // The room has the height of a banner with a full message whatever it shows, so the sheet keeps
  // its height as a test starts, succeeds or fails.
  El room = el::column().key("status-room").w_full().h(error_banner_height(kit, kStatusLines));
  room.justify_center();
  El status = el::row().key("test-status").role("status").w_full().gap(8).items_center();
  // The first case that holds wins: a save error, then a running test, then its outcome, then the
  // hint. An old result therefore stays out of sight while a new test runs. If none holds, the
  // room is empty.
  if (form.save_error) {
    status = el::column(error_banner(kit, "Couldn't save", *form.save_error, kStatusLines))
                 .key("save-error")
                 .w_full();
  } else if (form.testing) {
    status.label("Connecting")
        .child(weft_kit::Spinner(14).build(kit))
        .child(el::text("Connecting…").font(kit.small).color(kit.palette.text_muted));
  } else if (form.test_result && *form.test_result) {
    // The result has two layers: the outer says whether there is an outcome, the inner whether it
    // is a success. Here both hold, and the text inside follows "Connected". The next branch has
    // the outer alone, which is why it may read `error()`.
    const std::string said = "Connected · " + **form.test_result;
    El words = el::text(said).font(kit.small_strong).help(said);
    status.label("Connected")
        .child(el::icon(icons::kCheckCircle, 16).color(kit.palette.success.text))
        .child(words.color(kit.palette.success.text).truncate().help_if_elided().shrink());
  } else if (form.test_result) {
    const char* title =
        form.save_held ? "Couldn't connect, so nothing was saved. Save again to keep it as it is"
                       : "Couldn't connect";
    status = el::column(error_banner(kit, title, form.test_result->error(), kStatusLines))
                 .key("test-status")
                 .w_full();
  } else if (!form.retest_at && form.address_edited) {
    // There is no outcome to show and `retest_at` is unset, so an edited address waits for a press
    // of Test.
    status.child(note(kit, "Press Test to try this address with the password."));
  }
  // It answers the press or the keystroke in that one's own commit, which applies at once.
  room.child(status.declare_motion(weft::el::declared::appear | weft::el::declared::jump));
  return el::column(std::move(room)).w_full().px(16);
}

El sheet_fields(const App& app, const Kit& kit, weft_kit::Overlays& menus) {
  const ConnForm& form = app.form;
  El body = el::column(origin(app, kit)).key("fields").w_full().px(16).pt(4).pb(8).gap(12);
  const bool taken = ops::name_taken(app, form.name_edit.text());
  body.child(field(form, kit,
                   {"f-name", "Name", &ConnForm::name_edit, ops::suggested_name(app), std::nullopt,
                    taken ? "Another connection has this name, and agents know them by name: "
                            "give this one a name of its own."
                          : ""}));
  body.child(form.driver == Dialect::Sqlite ? file_field(form, kit)
                                            : server_fields(app, kit, menus));
  return body.child(environment(form, kit));
}

El sheet_buttons(const App& app, const Kit& kit) {
  const ConnForm& form = app.form;
  El bar = el::row().key("buttons").w_full().padding(16).gap(8).items_center();
  // Both presses call the same `delete_connection`; `delete_armed` decides here how the button
  // reads and looks for the next one.
  if (form.step == Step::Edit) {
    bar.child(Button(form.delete_armed ? "Press again to delete" : "Delete")
                  .icon(icons::kTrash)
                  .variant(form.delete_armed ? ButtonVariant::Danger : ButtonVariant::Ghost)
                  .disabled(form.saving)
                  .on_press(ops::delete_connection)
                  .build(kit)
                  .key("delete-connection"));
  }
  // Keeps Cancel, Test and Save at the right, with or without a Delete button at the left.
  bar.child(el::spacer());
  bar.child(Button("Cancel")
                .size(ControlSize::Large)
                .on_press(ops::close_sheet)
                .build(kit)
                .key("cancel"));
  bar.child(Button("Test")
                .size(ControlSize::Large)
                .disabled(form.testing)
                .help("Connect once, with the password")
                .on_press(ops::test_connection)
                .build(kit)
                .key("test-connection"));
  // It says at once that the save is under way.
  return bar.child(Button(form.saving ? "Saving…" : "Save")
                       .variant(ButtonVariant::Submit)
                       .size(ControlSize::Large)
                       .disabled(form.saving)
                       .on_press(ops::save_connection)
                       .build(kit)
                       .key("save-connection")
                       .default_button()
                       .declare_motion(weft::el::declared::appear));
}

}  // namespace quillet::views
