/*
 * Runs the sheet where a connection is entered, tested, saved or deleted. Opening a step replaces
 * app.form whole; a URL or a file then goes through review, which fills the fields and tests them,
 * while edit_connection fills them from the stored record. The test and the save both get their
 * settings from read_config. Their jobs take copies of what they need and answer with messages, a
 * test's with the generation it started under. Changes reported to sheet_changed drop the last
 * test and may set a time, which tick_sheet waits for before it tests again.
 */
#include "quillet/ops/sheet.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <utility>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/folders.h"
#include "base/try.h"
#include "base/utf8.h"
#include "quillet/model/jobs.h"
#include "quillet/ops/lanes.h"
#include "quillet_core/url.h"

namespace quillet::ops {
namespace {

namespace url = quillet_core::url;
using model::Backend;
using model::Msg;
using quillet_core::store::usual_port;
using state::ConnForm;
using state::Step;

/// The pause in typing after which the sheet tests again.
constexpr double kRetestDelay = 0.7;
/// A URL that grows by this much at once was pasted.
constexpr std::size_t kPasteLength = 8;

std::string trimmed(const TextEdit& edit) {
  return std::string(base::utf8::trim(edit.text()));
}

std::string expand_home(std::string path) {
  const auto home = base::home_folder();
  if (home && (path == "~" || path.starts_with("~/"))) path.replace(0, 1, *home);
  return path;
}

// The generation goes on from the old form's instead of starting over, so a test begun on an
// earlier sheet can't answer under this one's number. The new id is drawn once per sheet, so
// saving twice from it names the same connection.
ConnForm& fresh_sheet(App& app, Step step) {
  app.form = {.open = true, .step = step, .test_generation = app.form.test_generation + 1};
  app.form.new_id = ConnectionId::random();
  app.open_select.reset();
  return app.form;
}

Result<std::uint16_t> read_port(const ConnForm& form) {
  const std::string text = trimmed(form.port_edit);
  if (text.empty()) return usual_port(form.driver);
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars refuses 70000 as too large for the type and stops early in "54x", which the end
  // check catches. Zero parses, so it is refused by hand.
  if (error == std::errc() && end == text.data() + text.size() && port != 0) return port;
  return std::unexpected("The port must be a number from 1 to 65535");
}

Result<ConnectionConfig> read_config(const App& app) {
  const ConnForm& form = app.form;
  ConnectionConfig config{
      .id = form.editing_id.value_or(form.new_id),
      .name = trimmed(form.name_edit),
      .dialect = form.driver,
      .env = form.env,
      .ssl = form.tls,
      .clear_text_password = form.driver == Dialect::MySql && form.clear_text_password};
  if (config.name.empty()) config.name = suggested_name(app);
  const ConnectionConfig* stored = app.connection(config.id);
  // The sheet has no field for the policy; without this, saving an edit would put a default one in
  // its place.
  if (stored) config.policy = stored->policy;

  if (form.driver == Dialect::Sqlite) {
    config.path = expand_home(trimmed(form.path_edit));
    if (config.path->empty()) return std::unexpected("Choose a database file");
    return config;
  }
  config.host = trimmed(form.host_edit);
  if (config.host.empty()) return std::unexpected("Enter the server's host");
  TRY_ASSIGN(config.port, read_port(form));
  config.user = trimmed(form.user_edit);
  config.database = trimmed(form.database_edit);
  // Another address may lead to another server; a URL that named it says which until it answers.
  if (stored && same_database(*stored, config)) config.server_kind = stored->server_kind;
  if (!config.server_kind && form.driver == Dialect::MySql) config.server_kind = form.server_kind;
  return config;
}

/// None leaves a stored password as it is.
std::optional<std::string> typed_password(const ConnForm& form) {
  if (form.driver == Dialect::Sqlite || form.password_edit.text().empty()) return std::nullopt;
  // Not trimmed as the other fields are, since spaces may belong to a password.
  return std::string(form.password_edit.text());
}

// A test on a mere pause could send the password to a half-typed host. A stored connection counts
// as having one, because its password field starts empty even if one is stored. Once the address
// is edited, this stays false for such a form until a fresh sheet.
bool may_test_unasked(const ConnForm& form) {
  const bool may_have_password = form.editing_id || !form.password_edit.text().empty();
  return !(form.address_edited && may_have_password);
}

void forget_test(ConnForm& form) {
  // A running test isn't stopped; its answer comes back with the older number. Clearing
  // save_when_tested below also calls off a save that was waiting for that test.
  ++form.test_generation;
  form.testing = false;
  form.test_result.reset();
  form.retest_at.reset();
  form.save_when_tested = false;
  form.save_held = false;
}

void review(App& app, const url::ConnectionUrl& parsed) {
  ConnForm& form = fresh_sheet(app, Step::Review);
  form.filled_from_url = true;
  form.driver = parsed.dialect;
  form.server_kind = parsed.server_kind;
  form.tls = parsed.ssl;
  if (parsed.dialect == Dialect::Sqlite) {
    form.path_edit.replace_text(parsed.path.value_or(""));
  } else {
    form.host_edit.replace_text(parsed.host.empty() ? "localhost" : parsed.host);
    form.port_edit.replace_text(
        std::to_string(parsed.port ? parsed.port : usual_port(parsed.dialect)));
    form.user_edit.replace_text(parsed.user);
    form.password_edit.replace_text(parsed.password.value_or(""));
    form.database_edit.replace_text(parsed.database);
    form.env = url::suggest_env(form.host_edit.text());
  }
  // The name is made from the driver, path, host and database, so those must be filled in first.
  form.name_edit.replace_text(suggested_name(app));
  form.name_edit.set_selection(0, form.name_edit.text().size());
  form.name_edit.focused = true;
  test_connection(app);
}

}  // namespace

void new_connection(App& app) {
  fresh_sheet(app, Step::Start).url_edit.focused = true;
}

void new_connection_from_url(App& app, std::string_view text) {
  TextEdit typed(text);
  new_connection(app);
  app.form.url_edit = typed;
  app.form.url_edit.focused = true;
  // Without this, a URL that failed to parse would look pasted again at the next keystroke, as
  // url_changed would measure its growth from zero.
  app.form.url_len = typed.text().size();
  submit_url(app);
}

void drop_files(App& app, std::span<const std::string> paths) {
  app.form.drop_hover = app.form.drop_refused = false;
  app.form.drop_error.reset();
  if (paths.empty()) return;
  review(app, {.dialect = Dialect::Sqlite, .path = paths.front()});
  // Cleared after review, which replaces the form and sets the flag. Only the first of several
  // files is used.
  app.form.filled_from_url = false;
}

void refuse_files(App& app, std::span<const std::string> paths) {
  app.form.drop_hover = app.form.drop_refused = false;
  if (paths.empty()) return;
  const std::string name = std::filesystem::path(paths.front()).filename().string();
  app.form.drop_error = fmt::format("{} is not a SQLite file", name.empty() ? paths.front() : name);
}

void edit_connection(App& app, ConnectionId id) {
  const ConnectionConfig* stored = app.connection(id);
  if (!stored) return;
  ConnForm& form = fresh_sheet(app, Step::Edit);
  form.editing_id = id;
  form.driver = stored->dialect;
  form.tls = stored->ssl;
  form.clear_text_password = stored->clear_text_password;
  form.env = stored->env;
  // Counts the stored tag as chosen, so that editing the host doesn't replace it with a
  // suggestion.
  form.env_touched = true;
  form.name_edit.replace_text(stored->name);
  form.name_edit.focused = true;
  form.host_edit.replace_text(stored->host);
  // A stored port of zero leaves the field empty, which read_port takes as the driver's usual
  // port.
  if (stored->port) form.port_edit.replace_text(std::to_string(stored->port));
  form.user_edit.replace_text(stored->user);
  form.database_edit.replace_text(stored->database);
  form.path_edit.replace_text(stored->path.value_or(""));
  test_connection(app);
}

void close_sheet(App& app) {
  app.form.close();
}

void offer_clipboard(App& app, std::string_view text) {
  // The clipboard's text arrives after the sheet was opened, which may have been closed or moved
  // on since.
  if (!app.form.open || app.form.step != Step::Start) return;
  if (!url::parse_connection_url(text)) return;
  std::string found(*url::find_connection_url(text));
  app.form.clipboard_offer = {found, url::redact_connection_url(found)};
}

void url_changed(App& app) {
  ConnForm& form = app.form;
  const std::string_view text = form.url_edit.text();
  // The exchange must run at each change to keep the last length. From an empty field, 8
  // characters at once count as pasted; going from 20 to 21 does not, as that would take 28.
  const bool pasted = text.size() >= std::exchange(form.url_len, text.size()) + kPasteLength;
  form.url_ok = url::parse_connection_url(text).has_value();
  form.url_error.reset();
  if (pasted) submit_url(app);
}

void submit_url(App& app) {
  if (trimmed(app.form.url_edit).empty()) return;
  const auto parsed = url::parse_connection_url(app.form.url_edit.text());
  if (parsed) return review(app, *parsed);
  app.form.url_error = parsed.error().message;
}

void manual(App& app, Dialect driver) {
  ConnForm& form = fresh_sheet(app, Step::Manual);
  form.driver = driver;
  if (driver == Dialect::Sqlite) {
    form.path_edit.focused = true;
    return;
  }
  form.host_edit.replace_text("localhost");
  form.host_edit.set_selection(0, form.host_edit.text().size());
  form.host_edit.focused = true;
}

void back_to_start(App& app) {
  new_connection(app);
}

void sheet_changed(App& app, SheetChange change) {
  ConnForm& form = app.form;
  if (change == SheetChange::Address) {
    form.address_edited = true;
    if (!form.env_touched) form.env = url::suggest_env(trimmed(form.host_edit));
  }
  forget_test(form);
  form.save_error.reset();
  form.delete_armed = false;
  // The configuration is read just to see that the fields are complete. forget_test has cleared
  // the old time, so each change starts the pause anew: edits at 10.0 and 10.5 lead to one test at
  // 11.2.
  if (may_test_unasked(form) && read_config(app)) form.retest_at = app.clock.now() + kRetestDelay;
}

void tick_sheet(App& app, Tick& tick) {
  const std::optional<double> due = app.form.retest_at;
  if (!due) return;
  if (app.clock.now() < *due) return tick.again_at(*due);
  // This clears retest_at through forget_test, so the test isn't started again at the next tick.
  test_connection(app);
  tick.changed = true;
}

namespace {

std::string name_from_fields(const ConnForm& form) {
  std::string name;
  if (form.driver == Dialect::Sqlite) {
    name = trimmed(form.path_edit);
    // "/data/shop.db" becomes "shop.db" here and "shop" below. With no slash, npos + 1 is 0 and
    // nothing is erased. A name whose only dot comes first, such as ".shop", stays whole.
    name.erase(0, name.rfind('/') + 1);
    if (const auto dot = name.rfind('.'); dot != 0 && dot != std::string::npos) name.erase(dot);
  } else {
    name = trimmed(form.database_edit);
    if (name.empty()) name = trimmed(form.host_edit);
  }
  return name.empty() ? "My database" : name;
}

}  // namespace

bool name_taken(const App& app, std::string_view name) {
  // Leaves out the sheet's own connection, so an edited one can keep its name.
  const ConnectionId self = app.form.editing_id.value_or(app.form.new_id);
  const std::string folded = base::ascii::to_lower(base::utf8::trim(name));
  return std::ranges::any_of(app.connections, [&](const ConnectionConfig& other) {
    return other.id != self && base::ascii::to_lower(other.name) == folded;
  });
}

std::string suggested_name(const App& app) {
  const std::string name = name_from_fields(app.form);
  std::string suggested = name;
  // If "shop" and "shop 2" are taken, this gives "shop 3".
  for (int number = 2; name_taken(app, suggested); ++number)
    suggested = fmt::format("{} {}", name, number);
  return suggested;
}

void test_connection(App& app) {
  ConnForm& form = app.form;
  // Must come before the job is made, which captures the generation raised here.
  forget_test(form);
  form.save_error.reset();
  auto config = read_config(app);
  if (!config) {
    form.test_result = std::unexpected(config.error());
    return;
  }
  form.testing = true;
  app.jobs.run([config = *std::move(config), password = typed_password(form),
                generation = form.test_generation](Backend& backend) -> Msg {
    return model::msg::Tested{backend.test_connection(config, password), generation};
  });
}

void save_connection(App& app) {
  ConnForm& form = app.form;
  if (!form.open || form.step == Step::Start || form.saving) return;
  auto config = read_config(app);
  if (!config) {
    form.save_error = config.error();
    return;
  }
  // Settings that haven't been tried are, as a new connection's are, and saved once they
  // connect; a failure is shown instead, and saving again keeps them as they are.
  if (!form.test_result || form.testing || form.retest_at) {
    test_connection(app);
    // Set after test_connection, which clears it. If no test could start, testing is false and no
    // save is left waiting.
    form.save_when_tested = form.testing;
    return;
  }
  form.save_held = false;
  form.save_error.reset();
  form.saving = true;
  app.jobs.run_in(
      connections_lane,
      [config = *std::move(config), password = typed_password(form)](Backend& backend) -> Msg {
        return model::msg::Saved{backend.save_connection(config, password), config};
      });
}

void delete_connection(App& app) {
  ConnForm& form = app.form;
  // The first call arms the deletion and returns; the second goes on. The exchange comes last, so
  // nothing is armed while a save is running, and sheet_changed disarms it again.
  if (!form.editing_id || form.saving || !std::exchange(form.delete_armed, true)) return;
  form.delete_armed = false;
  form.saving = true;
  app.jobs.run_in(connections_lane, [id = *form.editing_id](Backend& backend) -> Msg {
    return model::msg::Deleted{backend.delete_connection(id), id};
  });
}

void choose_tls(App& app, SslMode mode) {
  app.form.tls = mode;
  sheet_changed(app, SheetChange::Login);
}

void toggle_clear_text_password(App& app) {
  app.form.clear_text_password = !app.form.clear_text_password;
  sheet_changed(app, SheetChange::Login);
}

// Doesn't go through sheet_changed: the tag has no part in reaching the server, so the last test
// still holds.
void choose_env(App& app, EnvTag env) {
  app.form.env = env;
  app.form.env_touched = true;
}

void choose_database_file(App& app, std::string path) {
  if (app.form.open && app.form.step != Step::Start) {
    app.form.path_edit.replace_text(path);
    // Reported as Login, since a picked path is complete: as an Address change it would keep a
    // stored connection from being tested again unasked.
    sheet_changed(app, SheetChange::Login);
  } else {
    drop_files(app, std::span(&path, 1));
    // Set after drop_files, whose review replaces the form.
    app.form.picked_file = true;
  }
}

void hover_drop(App& app, bool over) {
  app.form.drop_hover = over;
}

void hover_refused_drop(App& app, bool over) {
  app.form.drop_refused = over;
}

}  // namespace quillet::ops
