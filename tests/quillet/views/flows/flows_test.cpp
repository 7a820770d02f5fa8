// The main window's flows, driven by keys and clicks as a person would, on the demo's databases.

#include <cstdlib>
#include <ctime>
#include <functional>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "base/ascii.h"
#include "base/files.h"
#include "quillet/model/messages.h"
#include "quillet/ops/access.h"
#include "quillet/ops/agents.h"
#include "quillet/ops/ages.h"
#include "quillet/ops/connections.h"
#include "quillet/ops/grid.h"
#include "quillet/ops/sheet.h"
#include "quillet/ops/sql.h"
#include "quillet/views/support/app_window.h"
#include "quillet_core/url.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host_event.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/tool_edge.h"

namespace test {
namespace {

using quillet::state::Step;
using quillet::state::View;
using weft::Key;
namespace el = weft::el;
// What the user does reaches the window as a host hands it, through the runtime's edge.
namespace on = weft::runtime::host_event;

constexpr std::string_view kProductionId = "7a110000-0000-4000-8000-000000000001";

void press_labelled(AppWindow& window, std::string_view role, std::string_view label);

const quillet::ConnectionConfig& production(const quillet::App& app) {
  return *app.connection({*base::Uuid::parse(kProductionId)});
}

// Scripts find the window's parts by these keys.
TEST(ScriptKeys, EveryScreenHasTheKeysThatScriptsUse) {
  const struct {
    const char* screen;
    std::vector<const char*> keys;
  } screens[] = {
      {"data",
       {"new-connection", "table-filter", "grid", "grid-filter", "page-first", "page-prev",
        "page-next", "page-last", "insert-row", "delete-rows", "nav-agents", "nav-activity",
        "approvals", "allow", "deny"}},
      {"structure", {"structure"}},
      {"sql", {"sql-editor", "run-sql", "result-tabs", "sql-grid"}},
      {"add-start", {"f-url"}},
      {"add-connected",
       {"f-name", "f-host", "f-port", "f-user", "f-password", "f-database", "test-connection",
        "save-connection"}},
      {"add-manual-sqlite", {"f-path", "test-connection", "save-connection"}},
      {"agent-nudge", {"agent-nudge"}},
      {"access", {"access-level", "allow-ddl", "max-rows", "timeout"}},
      {"agents", {"token-name", "create-token", "copy-command", "copy-json"}},
      {"activity", {"activity"}},
  };
  for (const auto& [screen, keys] : screens) {
    AppWindow window{screen};
    for (const char* key : keys) EXPECT_TRUE(window.has(key)) << key << " on " << screen;
  }
}

// What a screen reader or a keyboard user meets.
TEST(Controls, EveryControlHasARoleAndALabelAndTheKeyboardReachesIt) {
  for (const char* screen : {"data", "sql", "access", "agents", "activity", "add-connected"}) {
    SCOPED_TRACE(screen);
    AppWindow window{screen};
    std::set<std::string> controls;
    for (const auto& element : window.part<weft::runtime::ElementList>().elements()) {
      if (!element.focusable || element.inert || element.exiting) continue;
      EXPECT_NE(element.role, "group") << element.path;
      EXPECT_NE(element.role, "none") << element.path;
      EXPECT_TRUE(element.label || element.text) << element.path;
      if (element.visible.width > 0 && element.visible.height > 0) controls.insert(element.path);
    }
    ASSERT_FALSE(controls.empty());
    // A composite (tabs, a list, a table's header) is one stop, and arrows move inside it.
    const auto group = [](std::string_view path) {
      return std::string(path.substr(0, path.rfind('/')));
    };
    std::set<std::string> reached;
    for (std::size_t step = 0; step < 3 * controls.size() + 20; ++step) {
      window.key(Key::Tab);
      const std::string focused = window.part<weft::runtime::KeyboardState>().focus.str();
      // An input's focus is on its text, inside the control.
      for (const std::string& control : controls) {
        if (focused.starts_with(control)) reached.insert(group(control));
      }
    }
    for (const std::string& control : controls) {
      // Virtual rows leave as the focus moves; those of the first screenful are enough.
      if (control.find("/viewport/") != std::string::npos) continue;
      EXPECT_TRUE(reached.contains(group(control))) << control << " can't be reached by Tab";
    }
  }
}

// A text that gives way when it is cut can be read whole under the pointer: each that says so
// has words to show there.
TEST(Controls, EveryTextThatMayBeCutHasItsWholeWordsToShow) {
  for (const char* screen :
       {"data", "structure", "access", "approvals", "agents", "add-connected"}) {
    SCOPED_TRACE(screen);
    AppWindow window{screen, {900, 560}};
    window.update([](quillet::App& app, weft::el::Tx&) {
      if (app.schema && !app.schema->tables().empty())
        quillet::ops::toggle_table_rules(app, app.schema->tables().front().id.display());
    });
    const auto& tree = window.tree();
    std::size_t checked = 0;
    for (weft::runtime::NodeIndex index = 0; index < tree.live_count(); ++index) {
      const auto& extras = tree[index].extras;
      if (!extras || !extras->help_if_elided) continue;
      ++checked;
      EXPECT_TRUE(extras->help && !extras->help->empty()) << tree[index].path.str();
    }
    EXPECT_GT(checked, 0u);
  }
}

// With nothing listed in the sidebar, the keyboard starts on the welcome's action, where a person
// would begin: Space there opens the sheet for a first connection. The header over the empty list
// counts nothing.
TEST(Welcome, WithNoConnectionsTheKeyboardStartsOnAddingOne) {
  const ScratchStore store;
  AppWindow window(store.backend());
  ASSERT_TRUE(window.shows("Add your first database"));
  EXPECT_TRUE(window.has("connections/section-header"));
  EXPECT_FALSE(window.has("connections/section-header/section-title/count"));
  EXPECT_EQ(window.focused(), "add-first");
  window.key(Key::typed(" "));
  window.run_for(0.3);
  EXPECT_TRUE(window.app.form.open);
}

// With connections stored and none open, as when the open one is deleted, the keyboard starts on
// the first of them rather than on adding another: Space there opens it. Ctrl+F, with no tables
// listed to filter, leaves the keyboard there, and asks nothing of the list that opens later.
TEST(Welcome, WithConnectionsButNoneOpenTheKeyboardStartsOnTheFirst) {
  AppWindow window{"edit-connection"};
  const quillet::ConnectionId deleted = window.app.form.editing_id.value();
  window.click("delete-connection");
  window.click("delete-connection");
  window.run_for(0.5);
  ASSERT_FALSE(window.app.connection(deleted));
  ASSERT_TRUE(window.shows("Choose a connection"));
  EXPECT_EQ(window.shown_text("connections/section-header/section-title/count"),
            std::to_string(window.app.connections.size()));
  const quillet::ConnectionId first = window.app.connections.front().id;
  EXPECT_EQ(window.focused(), first.text());
  window.key(Key::command('f'), kCmd);
  EXPECT_EQ(window.focused(), first.text());
  window.key(Key::typed(" "));
  window.run_for(0.3);
  EXPECT_EQ(window.app.current, first);
  EXPECT_FALSE(window.app.table_filter.focused);
  EXPECT_NE(window.focused(), "table-filter");
}

// Every dialog and sheet opens with the keyboard on its first field, else on its default button;
// never on the Close button of its header, where Return would throw the dialog away.
TEST(Dialogs, OpenOnTheirFirstFieldOrTheirDefaultButton) {
  const struct {
    const char* screen;
    std::function<void(AppWindow&)> open;
    const char* focus;
  } cases[] = {
      {"add-start", nullptr, "/f-url"},
      {"edit-connection", nullptr, "/f-name"},
      {"insert", nullptr, "/insert-fields/"},
      {"edit-cell", nullptr, "/cell-editor"},
      {"data",
       [](AppWindow& window) {
         window.click("rows/r0/c1");
         window.click("delete-rows");
       },
       "/confirm-delete"},
      {"data",
       [](AppWindow& window) {
         window.click("rows/r0/c1");
         window.key(Key::Delete);
       },
       "/confirm-delete"},
  };
  for (const auto& [screen, open, focus] : cases) {
    SCOPED_TRACE(fmt::format("{} {}", screen, focus));
    AppWindow window{screen};
    if (open) open(window);
    window.run_for(0.5);
    const std::string focused = window.part<weft::runtime::KeyboardState>().focus.str();
    EXPECT_TRUE(focused.contains(focus)) << focused;
  }
}

// A section of the table list shows only with something in it: a header over nothing, "Views 0"
// on a database without views, would only send the reader looking.
TEST(Sidebar, ASectionShowsOnlyWithSomethingInIt) {
  constexpr std::string_view kAnalyticsId = "7a110000-0000-4000-8000-000000000004";
  const struct {
    std::string_view connection;
    const char* filter;
    bool tables;
    bool views;
  } cases[] = {
      {kProductionId, "", true, true},
      {kAnalyticsId, "", true, false},
      {kProductionId, "summ", false, true},
      {kProductionId, "order_items", true, false},
      {kProductionId, "nothing like it", false, false},
  };
  for (const auto& [connection, filter, tables, views] : cases) {
    SCOPED_TRACE(fmt::format("{} {}", connection, filter));
    AppWindow window{"data"};
    window.update([id = connection](quillet::App& app) {
      quillet::ops::open_connection(app, {*base::Uuid::parse(id)});
    });
    window.wait_for_loads();
    window.click("table-filter");
    window.type(filter);
    window.run_for(0.2);
    EXPECT_EQ(window.has("tables-header"), tables);
    EXPECT_EQ(window.has("views-header"), views);
    EXPECT_EQ(window.has("no-match"), !tables && !views);
  }
  // Folded away, a section still shows its header, to be opened again.
  AppWindow window{"data"};
  window.click("views-header");
  window.run_for(0.2);
  EXPECT_TRUE(window.app.views_collapsed);
  EXPECT_TRUE(window.has("views-header"));
}

TEST(Sidebar, AConnectionsMenuCopiesItsUrlWithoutThePassword) {
  AppWindow window;
  const quillet::ConnectionConfig& connection = production(window.app);
  const weft::Point at = window.box(kProductionId).center();
  window.runtime.handle(on::ButtonPressed{{el::Button::Secondary}, at});
  window.runtime.handle(on::ButtonReleased{{el::Button::Secondary}, at});
  window.frame();
  const auto& menus = window.part<weft::runtime::HostOutbox>().popups();
  ASSERT_EQ(menus.size(), 1);
  ASSERT_TRUE(weft::runtime::ToolEdge(window.runtime).pick_popup("copy-url"));
  window.frame();
  const auto& write =
      weft::runtime::part<weft::runtime::HostOutbox>(window.runtime).clipboard().write;
  ASSERT_TRUE(write);
  EXPECT_FALSE(write->is_secret());
  const auto copied = quillet_core::url::parse_connection_url(write->content.text.view());
  ASSERT_TRUE(copied) << write->content.text.view();
  EXPECT_EQ(copied->password, std::nullopt);
  EXPECT_EQ(std::tuple(copied->host, copied->user, copied->database),
            std::tuple(connection.host, connection.user, connection.database));
  EXPECT_TRUE(write->content.text.view().starts_with("postgres")) << write->content.text.view();

  // The keyboard reaches the same menu.
  window.focus(kProductionId);
  window.key(Key::ContextMenu);
  ASSERT_EQ(menus.size(), 1);
  EXPECT_TRUE(menus.front().menu.find("copy-url"));
}

TEST(Sheet, APastedUrlIsReviewedAndTestedWithThePasswordHidden) {
  AppWindow window;
  window.key(Key::command('n'), kCmd);
  ASSERT_TRUE(window.app.form.open);
  EXPECT_TRUE(window.app.form.url_edit.focused);
  window.paste("postgresql://billing_app:n9wl%26rfoy@billing-prod.acme.internal:5432/billing");
  window.run_for(0.2);
  EXPECT_EQ(window.app.form.step, Step::Review);
  EXPECT_EQ(window.app.form.env, quillet::EnvTag::Production);
  EXPECT_TRUE(window.shows("Connected", "sheet-dialog"));
  EXPECT_FALSE(window.shows("n9wl", "sheet-dialog"));
  EXPECT_EQ(window.app.form.user_edit.text(), "billing_app");
  EXPECT_TRUE(window.shows("billing-prod.acme.internal", "sheet-dialog"));

  window.click("back");
  EXPECT_EQ(window.app.form.step, Step::Start);
  window.key(Key::Escape);
  EXPECT_FALSE(window.app.form.open);
}

TEST(Sheet, APastedUrlIsBadgedWithTheServerItNames) {
  for (const auto& [url, engine] : {std::pair{"mariadb://app@db.local:3306/shop", "MariaDB"},
                                    {"mysql://app@db.local:3306/shop", "MySQL"},
                                    {"postgres://app@db.local/shop", "PostgreSQL"}}) {
    AppWindow window;
    window.key(Key::command('n'), kCmd);
    window.paste(url);
    window.run_for(0.2);
    ASSERT_EQ(window.app.form.step, Step::Review) << url;
    EXPECT_EQ(window.text("origin").substr(0, window.text("origin").find('\n')), engine) << url;
  }
}

TEST(Sheet, TheDropZoneLooksReadyOnlyForWhatItTakesAndSaysWhatADroppedFileHolds) {
  const TempDir files;
  ASSERT_TRUE(base::write_file(files / "new.db", ""));
  ASSERT_TRUE(base::write_file(files / "photo.png", "\x89PNG"));
  AppWindow window{"add-start"};
  const weft::Point zone = window.box("drop-zone").center();
  const auto drag = [&](const std::string& path) {
    window.runtime.handle(on::FilesEntered{{path}, zone});
    window.run_for(0.05);
  };
  const auto drop = [&](const std::string& path) {
    window.runtime.handle(on::FilesDropped{{path}, window.box("drop-zone").center()});
  };

  drag(files / "photo.png");
  EXPECT_FALSE(window.app.form.drop_hover);
  EXPECT_TRUE(window.shows("Only a SQLite file can be dropped here", "drop-zone"));
  drop(files / "photo.png");
  window.run_for(0.05);
  EXPECT_EQ(window.app.form.step, Step::Start);
  EXPECT_TRUE(window.shows("photo.png is not a SQLite file", "drop-zone"));

  drag(files / "new.db");
  EXPECT_TRUE(window.app.form.drop_hover);
  EXPECT_FALSE(window.app.form.drop_refused);
  drop(files / "new.db");
  window.run_for(0.5);
  EXPECT_EQ(window.app.form.step, Step::Review);
  EXPECT_TRUE(window.shows("0 tables · an empty file, so a new database", "sheet-dialog"))
      << window.text("sheet-dialog");

  window.click("back");
  ASSERT_TRUE(base::create_private_folders(files / "folder.db"));
  drop(files / "folder.db");
  window.run_for(0.5);
  EXPECT_TRUE(window.shows("folder.db is a folder, not a SQLite database", "sheet-dialog"))
      << window.text("sheet-dialog");
}

TEST(Sheet, SaysWhereAFileCameFromAndAsksNoPasswordOfOne) {
  const TempDir files;
  ASSERT_TRUE(base::write_file(files / "new.db", ""));
  AppWindow window{"add-start"};
  window.update(
      [&](quillet::App& app) { quillet::ops::choose_database_file(app, files / "new.db"); });
  window.run_for(0.5);
  EXPECT_TRUE(window.shows("From the file you chose", "sheet-dialog"))
      << window.text("sheet-dialog");
  EXPECT_FALSE(window.shows("dropped", "sheet-dialog"));

  window.update(
      [](quillet::App& app) { quillet::ops::manual(app, quillet_policy::model::Dialect::Sqlite); });
  window.run_for(0.3);
  EXPECT_FALSE(window.shows("as you type", "sheet-dialog")) << window.text("sheet-dialog");

  const std::string local = "7a110000-0000-4000-8000-000000000003";
  window.update(
      [&](quillet::App& app) { quillet::ops::edit_connection(app, {*base::Uuid::parse(local)}); });
  window.run_for(0.3);
  EXPECT_FALSE(window.shows("password", "sheet-dialog")) << window.text("sheet-dialog");
}

// The sheet is centred, so a status that changed its height would move Test under the pointer.
TEST(Sheet, NoTestOutcomeMovesTest) {
  for (const char* screen : {"add-connected", "add-manual-postgres"}) {
    SCOPED_TRACE(screen);
    AppWindow window{screen};
    window.run_for(1);
    const weft::Rect test = window.box("test-connection");
    const weft::Rect room = window.box("status-room");
    const auto stays = [&](std::string_view outcome) {
      const weft::Rect now = window.box("test-connection");
      EXPECT_EQ(now, test) << outcome << ": Test at y " << now.y << ", not " << test.y;
      const weft::Rect status = window.box("test-status");
      EXPECT_TRUE(room.contains(status))
          << outcome << ": " << status.height << " high in " << room.height;
    };
    window.fill("f-password", "plumb");
    window.click("test-connection");
    window.run_for(1);
    ASSERT_TRUE(window.shows("password authentication failed", "test-status"))
        << window.text("sheet-dialog");
    stays("the first failed test");
    const std::string long_error(600, 'x');
    const std::function<void(quillet::state::ConnForm&)> outcomes[] = {
        [](auto& form) { form.testing = true; },
        [&](auto& form) { form.test_result = std::unexpected(long_error); },
        [](auto& form) { form.test_result = "PostgreSQL 16.4"; },
        [](auto& form) { form.address_edited = true; },
        [](auto&) {},
    };
    for (const auto& outcome : outcomes) {
      window.update([&](quillet::App& app) {
        app.form.testing = false;
        app.form.test_result.reset();
        app.form.retest_at.reset();
        outcome(app.form);
      });
      window.run_for(1);
      stays(window.text("status-room"));
    }
  }
}

// In a short window the fields scroll; what a test said stays in view above Test, whatever it was.
TEST(Sheet, AShortWindowScrollsTheFieldsAndNeverTheOutcome) {
  for (const char* screen :
       {"add-connected", "add-error", "add-manual-sqlite", "edit-connection"}) {
    SCOPED_TRACE(screen);
    AppWindow window{screen, {900, 600}};
    window.run_for(1);
    ASSERT_FALSE(window.app.form.testing);
    const auto& elements = window.part<weft::runtime::ElementList>().elements();
    const auto status = std::ranges::find_if(
        elements, [](const auto& element) { return element.path.ends_with("/test-status"); });
    ASSERT_NE(status, elements.end());
    EXPECT_GT(status->rect.height, 0);
    EXPECT_EQ(status->visible, status->rect) << window.text("test-status");
  }
}

// The server's fields stand in two even columns, whatever the TLS choice's words need.
TEST(Sheet, TheServerFieldsLineUpInTwoColumns) {
  for (const char* screen : {"add-connected", "edit-connection"}) {
    SCOPED_TRACE(screen);
    AppWindow window{screen};
    const weft::Rect user = window.box("f-user"), password = window.box("f-password");
    const weft::Rect database = window.box("f-database"), tls = window.box("tls-trigger");
    EXPECT_EQ(database.x, user.x);
    EXPECT_EQ(database.right(), user.right());
    EXPECT_EQ(tls.x, password.x);
    EXPECT_EQ(tls.right(), password.right());
  }
}

// A message that answers a press shows where it moves no button: not the one pressed, which is
// still under the pointer, nor those beside it. Some failures can't be had from the demo, so they
// are handed in as the backend would give them.
TEST(Dialogs, NoFailureMovesTheButtonsOfThePressThatCausedIt) {
  const TempDir files;
  ASSERT_TRUE(base::write_file(files / "photo.png", "\x89PNG"));
  const std::string long_error =
      "duplicate key value violates unique constraint \"products_sku_key\"\nDETAIL: Key "
      "(sku)=(LAMP-9) already exists.\n" +
      std::string(400, 'x');
  using Step = std::function<void(AppWindow&)>;
  const auto nothing = [](AppWindow&) {};
  // Presses Add in the insert dialog, and answers it as the database would.
  const auto insert_answered = [](quillet::model::Result<std::uint64_t> result) {
    return [result](AppWindow& window) {
      window.click("confirm-insert");
      window.update([&](quillet::App& app) {
        app.insert.submitted = true;
        quillet::model::Result<quillet::model::Written> written =
            result
                ? quillet::model::Written{.rows = *result, .left = *result == 0 ? 1U : 0U}
                : quillet::model::Result<quillet::model::Written>(std::unexpected(result.error()));
        quillet::ops::apply(
            app, quillet::model::msg::WriteResult{written, quillet::model::msg::Edit::AddRow});
      });
    };
  };
  const auto click = [](const char* name) {
    return [name](AppWindow& window) { window.click(name); };
  };
  const auto url = [](std::string text) {
    return [text](AppWindow& window) {
      window.update([&](quillet::App& app) {
        app.form.url_edit.replace_text(text);
        app.form.url_len = text.size();
      });
    };
  };
  const auto limit = [](const char* text) {
    return [text](AppWindow& window) {
      window.fill("max-rows", text);
      window.key(Key::Enter);
    };
  };
  const struct {
    const char* press;
    const char* screen;
    Step before;
    Step fail;
    const char* shows;
    std::vector<const char*> still;
  } cases[] = {
      {"Continue on a URL that doesn't parse",
       "add-start",
       url("nope"),
       click("use-url"),
       "expected a postgres://",
       {"use-url", "choose-file", "manual-postgres"}},
      {"Continue on a URL whose error is long",
       "add-start",
       url("postgres://app@db.local/shop?sslmode=verify-full"),
       click("use-url"),
       "certificate to be checked",
       {"use-url", "choose-file", "manual-sqlite"}},
      {"a drop of a file that isn't a database",
       "add-start",
       nothing,
       [&](AppWindow& window) {
         window.runtime.handle(on::FilesDropped{{files / std::string(120, 'p') + ".png"},
                                                window.box("choose-file").center()});
       },
       "is not a SQLite file",
       {"choose-file", "use-url", "manual-mysql"}},
      {"Save with fields that don't make a connection",
       "add-connected",
       [](AppWindow& window) { window.fill("f-port", "port"); },
       click("save-connection"),
       "Couldn't save",
       {"save-connection", "test-connection", "cancel"}},
      {"Save refused by the store",
       "add-manual-sqlite",
       nothing,
       [&](AppWindow& window) {
         // As the answer to a press of Save would leave it.
         window.update([&](quillet::App& app) { app.form.save_error = long_error; });
       },
       "Couldn't save",
       {"save-connection", "test-connection", "choose-file"}},
      {"Insert row refused by the database",
       "insert",
       nothing,
       insert_answered(std::unexpected(long_error)),
       "The row wasn't added",
       {"confirm-insert", "cancel"}},
      {"Insert row that the table's trigger skipped",
       "insert",
       nothing,
       insert_answered(0),
       "a trigger or rule of the table skipped it",
       {"confirm-insert", "cancel"}},
      {"a level the store wouldn't save",
       "access",
       nothing,
       [&](AppWindow& window) {
         window.click("access-level/segment1");
         window.run_for(0.2);
         window.update(
             [&](quillet::App& app) { app.access.save_result = std::unexpected(long_error); });
       },
       "Couldn't save the change",
       {"access-level/segment1", "access-level/segment2", "allow-ddl", "max-rows", "table-rules"}},
      {"a row limit that isn't a number",
       "access",
       nothing,
       limit("lots"),
       "must be a whole number",
       {"max-rows", "timeout", "allow-ddl", "table-rules"}},
      {"a row limit that is saved",
       "access",
       nothing,
       limit("600"),
       "Saved",
       {"max-rows", "timeout", "allow-ddl", "table-rules"}},
  };
  for (const auto& [press, screen, before, fail, shows, still] : cases) {
    SCOPED_TRACE(press);
    AppWindow window{screen};
    before(window);
    window.run_for(1);
    std::vector<weft::Rect> frames;
    for (const char* name : still) frames.push_back(window.box(name));
    fail(window);
    window.run_for(1);
    ASSERT_TRUE(window.shows(shows)) << window.text();
    for (std::size_t i = 0; i < still.size(); ++i) {
      const weft::Rect now = window.box(still[i]);
      EXPECT_EQ(now, frames[i]) << still[i] << " went from y " << frames[i].y << " to " << now.y;
    }
  }
}

/// A request whose plan is too long to show whole until its card is expanded.
quillet::ApprovalRequest long_request(const quillet::App& app) {
  quillet::ApprovalRequest request = app.approvals.requests.front();
  request.id = *base::Uuid::parse("7a110000-0000-4000-8000-00000000a001");
  request.plan.statements.clear();
  for (int id = 1; id <= 5; ++id) {
    request.plan.statements.push_back(
        {.sql = fmt::format("DELETE FROM orders\nWHERE id = {}\n  AND status = 'draft'", id),
         .kind = quillet_policy::verdict::StatementKind::Delete});
  }
  return request;
}

// What a press shows or hides opens beneath the control pressed, never above it, so that the
// control stays under the pointer for the next press: expanders, disclosure rows, pickers.
// Every dialog of the window confirms on Return wherever its focus is, and Space presses the
// focused button: the delete dialog took Return from neither, and the others only in a field.
TEST(Dialogs, ReturnConfirmsWhereverTheFocusIsAndSpacePressesTheFocusedButton) {
  struct Case {
    const char* screen;
    void (*prepare)(AppWindow&);
    bool (*open)(const quillet::App&);
    bool (*done)(const quillet::App&, std::size_t rows_before);
  };
  const Case cases[] = {
      {"edit-connection", [](AppWindow& window) { window.fill("f-name", "Acme Prod"); },
       [](const quillet::App& app) { return app.form.open; },
       [](const quillet::App& app, std::size_t) { return production(app).name == "Acme Prod"; }},
      {"insert", [](AppWindow& window) { window.fill("insert-fields/field1", "Desk lamp"); },
       [](const quillet::App& app) { return app.insert.open; },
       [](const quillet::App& app, std::size_t rows) {
         return app.grid.page.rows.size() == rows + 1;
       }},
      // The products, all on one page, where a deleted row leaves the page shorter.
      {"insert",
       [](AppWindow& window) {
         window.key(Key::Escape);
         window.click("rows/r0/c1");
         window.key(Key::Delete);
       },
       [](const quillet::App& app) { return app.delete_confirm; },
       [](const quillet::App& app, std::size_t rows) {
         return app.grid.page.rows.size() + 1 == rows;
       }},
  };
  for (const auto& [screen, prepare, open, done] : cases) {
    for (const bool confirm : {false, true}) {
      SCOPED_TRACE(fmt::format("{} {}", screen, confirm ? "Return" : "Space"));
      AppWindow window{screen};
      const std::size_t rows = window.app.grid.page.rows.size();
      prepare(window);
      ASSERT_TRUE(open(window.app));
      window.focus("cancel");
      window.key(confirm ? Key::Enter : Key::typed(" "));
      window.run_for(0.5);
      EXPECT_FALSE(open(window.app));
      EXPECT_EQ(done(window.app, rows), confirm);
    }
  }
}

TEST(Disclosures, NoPressMovesTheControlThatWasPressed) {
  using Step = std::function<void(AppWindow&)>;
  const auto nothing = [](AppWindow&) {};
  const auto click = [](std::string name) {
    return [name](AppWindow& window) { window.click(name); };
  };
  const std::string card = "7a110000-0000-4000-8000-00000000a001";
  const auto with_long_request = [](AppWindow& window) {
    window.update([](quillet::App& app) {
      app.approvals.requests.insert(app.approvals.requests.begin(), long_request(app));
    });
  };
  const auto expanded = [&](AppWindow& window) {
    with_long_request(window);
    window.run_for(1);
    window.click(card + "/plan/shortened/expand");
  };
  const auto reveal = [](std::string name) {
    return [name](AppWindow& window) {
      window.update([&](quillet::App&, el::Tx& tx) { tx.reveal(name); });
    };
  };
  const auto pick = [](std::string trigger, std::string option) {
    return [trigger, option](AppWindow& window) {
      window.click(trigger);
      window.run_for(0.3);
      press_labelled(window, "option", option);
    };
  };
  const auto edit = [](std::string cell) {
    return [cell](AppWindow& window) {
      window.click(cell);
      window.key(Key::Enter);
    };
  };
  // The editor of the last row in view has no room below it.
  const auto edit_lowest_cell = [&](AppWindow& window) {
    const float bottom = window.box("grid").bottom();
    std::string lowest;
    for (int row = 0; window.has(fmt::format("rows/r{}/c1", row)); ++row) {
      const std::string cell = fmt::format("rows/r{}/c1", row);
      if (window.box(cell).bottom() <= bottom) lowest = cell;
    }
    edit(lowest)(window);
  };
  // As the database's refusal of the Enter that saved would leave it.
  const auto refuse_edit = [](AppWindow& window) {
    window.update([](quillet::App& app) {
      app.grid.edit_error =
          "new row for relation \"users\" violates check constraint "
          "\"users_name_check\"\nDETAIL: Failing row contains (4, x).";
    });
  };
  const auto masked = [](std::string column) {
    return [column](const quillet::App& app) {
      return production(app).policy.column_access({"public", "users"}, column).is_masked();
    };
  };
  const auto refused = [](const quillet::App& app) { return app.grid.edit_error.has_value(); };
  const struct {
    const char* press;
    const char* screen;
    weft::Size size;
    Step before;
    Step act;
    std::function<bool(const quillet::App&)> done;
    std::vector<std::string> still;
  } cases[] = {
      {"Show all on an approval",
       "approvals",
       {1320, 820},
       with_long_request,
       click(card + "/plan/shortened/expand"),
       [](const auto& app) { return !app.approvals.expanded.empty(); },
       {card + "/plan/shortened/expand"}},
      {"Show all on a narrow approval",
       "approvals",
       {900, 600},
       with_long_request,
       click(card + "/plan/shortened/expand"),
       [](const auto& app) { return !app.approvals.expanded.empty(); },
       {card + "/plan/shortened/expand"}},
      {"Show less on an approval",
       "approvals",
       {1320, 820},
       expanded,
       click(card + "/plan/shortened/expand"),
       [](const auto& app) { return app.approvals.expanded.empty(); },
       {card + "/plan/shortened/expand"}},
      {"Show on the JSON for agents",
       "agents",
       {1320, 820},
       nothing,
       click("show-json"),
       [](const auto& app) { return app.agents.show_json; },
       {"show-json", "copy-json", "copy-command", "token-done"}},
      {"a table's columns on the Access tab",
       "access",
       {1320, 820},
       nothing,
       click("public.orders/columns"),
       [](const auto& app) { return app.access.expanded_tables.contains("public.orders"); },
       {"public.orders/columns", "rule-public.orders-trigger"}},
      {"a table's columns in the narrow Access tab",
       "access",
       {900, 600},
       reveal("public.orders/columns"),
       click("public.orders/columns"),
       [](const auto& app) { return app.access.expanded_tables.contains("public.orders"); },
       {"public.orders/columns", "rule-public.orders-trigger"}},
      {"Masked on the Access tab",
       "access",
       {1320, 820},
       reveal("rule-public.users.name-trigger"),
       pick("rule-public.users.name-trigger", "Masked"),
       masked("name"),
       {"rule-public.users.name-trigger"}},
      {"Masked in the narrow Access tab",
       "access",
       {900, 600},
       reveal("rule-public.users.name-trigger"),
       pick("rule-public.users.name-trigger", "Masked"),
       masked("name"),
       {"rule-public.users.name-trigger"}},
      {"a cell refused at the foot of the grid",
       "data",
       {1320, 820},
       edit_lowest_cell,
       refuse_edit,
       refused,
       {"cell-editor/editor/value"}},
      {"a cell refused at the foot of the narrow grid",
       "data",
       {900, 600},
       edit_lowest_cell,
       refuse_edit,
       refused,
       {"cell-editor/editor/value"}},
      {"a cell refused at the top of the grid",
       "data",
       {1320, 820},
       edit("rows/r0/c1"),
       refuse_edit,
       refused,
       {"cell-editor/editor/value"}},
      {"Run on the SQL tab",
       "sql",
       {1320, 820},
       nothing,
       click("run-sql"),
       [](const auto& app) { return app.sql.running || !app.sql.results.empty(); },
       {"run-sql"}},
      {"a filter that the database refuses",
       "data",
       {1320, 820},
       [](AppWindow& window) { window.fill("grid-filter", "nope ="); },
       [](AppWindow& window) { window.key(Key::Enter); },
       [](const auto& app) { return app.grid.page_error.has_value(); },
       {"grid-filter"}},
      {"the approvals pane",
       "data",
       {1320, 820},
       nothing,
       click("approvals-toggle"),
       [](const auto& app) { return !app.approvals_pane.shown; },
       {"approvals-toggle"}},
      {"the tables of the sidebar",
       "data",
       {1320, 820},
       nothing,
       click("tables-header"),
       [](const auto& app) { return app.tables_collapsed; },
       {"tables-header"}},
  };
  for (const auto& [press, screen, size, before, act, done, still] : cases) {
    SCOPED_TRACE(press);
    AppWindow window{screen, size};
    before(window);
    window.run_for(1);
    std::vector<weft::Rect> frames;
    for (const std::string& name : still) frames.push_back(window.box(name));
    act(window);
    window.run_for(1);
    ASSERT_TRUE(done(window.app));
    for (std::size_t i = 0; i < still.size(); ++i) {
      const weft::Rect now = window.box(still[i]);
      EXPECT_EQ(now, frames[i]) << still[i] << " went from " << frames[i].x << "," << frames[i].y
                                << " " << frames[i].width << " wide to " << now.x << "," << now.y
                                << " " << now.width << " wide";
    }
  }
}

TEST(Sheet, ANewConnectionIsOfferedANameThatNoOtherHas) {
  AppWindow window;
  window.key(Key::command('n'), kCmd);
  window.paste("mysql://analyst@warehouse.internal:3306/Analytics");
  window.run_for(0.2);
  EXPECT_EQ(window.app.form.name_edit.text(), "Analytics 2");
  EXPECT_FALSE(window.shows("Another connection has this name", "sheet-dialog"));

  window.fill("f-name", "acme staging");
  window.run_for(0.1);
  EXPECT_TRUE(window.shows("Another connection has this name", "sheet-dialog"));
  window.fill("f-name", "");
  window.click("save-connection");
  window.run_for(0.5);
  EXPECT_EQ(window.app.connections.back().name, "Analytics 2");
}

TEST(Sheet, ManualEntryTestsByItselfAndSavesWithAgentAccessOff) {
  AppWindow window{"add-start"};
  window.click("manual-sqlite");
  ASSERT_EQ(window.app.form.step, Step::Manual);
  window.fill("f-path", "~/code/acme/dev.sqlite");
  window.run_for(1.0);
  EXPECT_TRUE(window.shows("Connected", "sheet-dialog")) << window.text("sheet-dialog");

  const std::size_t before = window.app.connections.size();
  window.click("save-connection");
  window.run_for(0.5);
  ASSERT_EQ(window.app.connections.size(), before + 1);
  const quillet::ConnectionConfig& added = window.app.connections.back();
  EXPECT_EQ(added.path, std::string(std::getenv("HOME")) + "/code/acme/dev.sqlite");
  EXPECT_EQ(added.policy.access, quillet_policy::model::AgentAccess::Off);
  EXPECT_FALSE(window.app.form.open);
  EXPECT_TRUE(window.has("agent-nudge"));
  window.click("setup-access");
  EXPECT_EQ(window.app.view, View::Access);
}

// The banner says that access is off, so giving access on the Access tab itself takes it away.
TEST(Sheet, TheNudgeGoesOnceAccessIsGivenWithoutIt) {
  AppWindow window{"agent-nudge"};
  ASSERT_TRUE(window.has("agent-nudge"));
  window.key(Key::command('4'), kCmd);
  window.run_for(0.2);
  ASSERT_EQ(window.app.view, View::Access);
  // It would point at the page that is open.
  EXPECT_FALSE(window.has("agent-nudge"));
  window.click("access-level/segment1");
  window.run_for(0.5);
  EXPECT_EQ(window.app.current_connection()->policy.access,
            quillet_policy::model::AgentAccess::ReadOnly);
  EXPECT_FALSE(window.has("agent-nudge"));
}

TEST(Sheet, AnEditedAddressGetsThePasswordOnlyOnTest) {
  AppWindow window{"edit-connection"};
  window.run_for(1.0);
  ASSERT_FALSE(window.app.form.testing);
  window.fill("f-host", "db-prod.acme.interna");
  window.run_for(2.0);
  // Half typed: the stored password must not go there by itself.
  EXPECT_FALSE(window.app.form.testing);
  EXPECT_FALSE(window.app.form.test_result);
  EXPECT_TRUE(window.shows("Press Test", "sheet-dialog"));
  window.click("test-connection");
  EXPECT_TRUE(window.app.form.testing || window.app.form.test_result);
}

// Enter in a field saves; settings that haven't been tried are tried first, as a new
// connection's are, and a failure is shown rather than "Connection saved".
TEST(Sheet, SavingAChangedPasswordTriesItFirst) {
  for (const bool right : {false, true}) {
    SCOPED_TRACE(right ? "a password that works" : "a wrong password");
    AppWindow window{"edit-connection"};
    window.run_for(1.0);
    window.fill("f-password", right ? "open sesame" : "plumb");
    window.key(Key::Enter);
    window.run_for(0.5);
    if (right) {
      EXPECT_FALSE(window.app.form.open);
      EXPECT_TRUE(window.shows("Connection saved"));
      continue;
    }
    ASSERT_TRUE(window.app.form.open) << "not saved";
    EXPECT_FALSE(window.shows("Connection saved"));
    EXPECT_TRUE(window.shows("password authentication failed", "test-status"));
    EXPECT_TRUE(window.shows("nothing was saved. Save again to keep it", "test-status"));
    // Seen to fail, it is saved as it is when asked again.
    window.key(Key::Enter);
    window.run_for(0.5);
    EXPECT_FALSE(window.app.form.open);
    EXPECT_TRUE(window.shows("Connection saved"));
  }
}

TEST(Sheet, EditingKeepsThePolicyAndDeletingTakesTwoPresses) {
  AppWindow window{"edit-connection"};
  const quillet::Policy policy = production(window.app).policy;
  window.fill("f-name", "Acme Prod");
  window.click("save-connection");
  window.run_for(0.5);
  EXPECT_EQ(production(window.app).name, "Acme Prod");
  EXPECT_EQ(production(window.app).policy, policy);

  const std::size_t count = window.app.connections.size();
  window.update([](quillet::App& app) {
    quillet::ops::edit_connection(app, {*base::Uuid::parse(kProductionId)});
  });
  window.run_for(0.5);
  window.click("delete-connection");
  window.run_for(0.3);
  EXPECT_EQ(window.app.connections.size(), count);
  EXPECT_TRUE(window.shows("Press again to delete", "sheet-dialog"));
  window.click("delete-connection");
  window.run_for(0.5);
  EXPECT_EQ(window.app.connections.size(), count - 1);
  // The others are still there to open.
  EXPECT_TRUE(window.shows("Choose a connection")) << window.text();
  EXPECT_FALSE(window.shows("Add your first database"));
}

TEST(Grid, PagesSortsAndFilters) {
  AppWindow window{"data"};
  EXPECT_TRUE(window.shows("1–200 of about 240", "grid-status"));
  window.click("page-next");
  window.run_for(0.2);
  EXPECT_TRUE(window.shows("201–240", "grid-status"));
  window.click("page-prev");
  window.run_for(0.2);
  EXPECT_EQ(window.app.grid.offset, 0u);

  // The last page is a whole one, read from the end; the keys land on its last row.
  window.click("page-last");
  window.run_for(0.2);
  EXPECT_TRUE(window.shows("41–240 of 240", "grid-status"));
  window.click("page-first");
  window.run_for(0.2);
  EXPECT_TRUE(window.shows("1–200 of 240", "grid-status"));
  window.click("rows/r3/c1");
  window.key(Key::End, kCmd);
  window.run_for(0.2);
  EXPECT_TRUE(window.shows("41–240 of 240", "grid-status"));
  EXPECT_EQ(window.app.grid.cursor_cell, (quillet::state::Cell{199, "name"}));
  window.key(Key::Home, kCmd);
  window.run_for(0.2);
  EXPECT_EQ(window.app.grid.cursor_cell, (quillet::state::Cell{0, "name"}));

  window.click("head/header/c1");
  window.run_for(0.2);
  ASSERT_TRUE(window.app.grid.sort);
  EXPECT_EQ(window.app.grid.sort->column, "name");
  window.click("head/header/c1");
  window.run_for(0.2);
  EXPECT_FALSE(window.app.grid.sort->ascending);

  window.key(Key::command('f'), kCmd);
  window.type("plan = 'team'");
  window.key(Key::Enter);
  window.run_for(0.2);
  EXPECT_EQ(window.app.grid.filter, "plan = 'team'");
  for (const auto& row : window.app.grid.page.rows) EXPECT_EQ(row[5].display(), "team");
}

// A pager button is pressed for the grid: its keys go on working after it.
TEST(Grid, KeysMoveTheCursorAfterAPagerButton) {
  AppWindow window{"data"};
  window.click("rows/r3/c1");
  window.click("page-next");
  window.run_for(0.2);
  ASSERT_TRUE(window.shows("201–240", "grid-status"));
  window.key(Key::Down);
  window.run_for(0.1);
  ASSERT_TRUE(window.app.grid.cursor_cell);
  const std::size_t row = window.app.grid.cursor_cell->row;
  window.key(Key::Down);
  EXPECT_EQ(window.app.grid.cursor_cell->row, row + 1);
  window.key(Key::Home, kCmd);
  window.run_for(0.2);
  EXPECT_TRUE(window.shows("1–200", "grid-status"));
  EXPECT_EQ(window.app.grid.cursor_cell->row, 0u);
  // And after a button that its own press disables.
  window.click("page-last");
  window.run_for(0.2);
  window.key(Key::Home, kCmd);
  window.run_for(0.2);
  EXPECT_EQ(window.app.grid.cursor_cell->row, 0u);
  EXPECT_TRUE(window.shows("1–200", "grid-status"));
}

// A tab opened by its key hands the keyboard to what it is for: the SQL tab to its editor, the
// Data tab back to its grid rather than to the filter field above it, which would take the keys
// meant for the rows.
TEST(Grid, ATabOpenedByItsKeyHandsTheKeyboardToWhatItShows) {
  AppWindow window{"data"};
  window.key(Key::command('3'), kCmd);
  window.run_for(0.2);
  EXPECT_EQ(window.focused(), "sql-editor");
  window.type("x");
  EXPECT_TRUE(window.app.sql.editor.text().ends_with("x"));

  window.key(Key::command('1'), kCmd);
  window.run_for(0.2);
  EXPECT_EQ(window.focused(), "grid");
  window.type("y");
  EXPECT_EQ(window.app.grid.filter_edit.text(), "");
}

// Escape out of a filter hands the keyboard to what it filters: the grid's to the rows, where the
// arrows move the cursor, and the sidebar's to the table list.
TEST(Grid, EscapeOutOfAFilterHandsTheKeyboardToWhatItFilters) {
  AppWindow window{"data"};
  window.click("grid-filter");
  window.type("id > 3");
  window.key(Key::Escape);
  EXPECT_EQ(window.focused(), "grid");
  EXPECT_FALSE(window.app.grid.filter_edit.focused);
  window.key(Key::Down);
  EXPECT_TRUE(window.app.grid.cursor_cell);

  window.key(Key::command('2'), kCmd);
  window.key(Key::command('f'), kCmd);
  ASSERT_TRUE(window.app.table_filter.focused);
  window.key(Key::Escape);
  const std::string focus = window.part<weft::runtime::KeyboardState>().focus.str();
  EXPECT_TRUE(focus.contains("/sidebar-list/")) << focus;
}

// Ctrl+4 hands the keyboard to the Access tab, but not to its access level, where the first arrow
// would have given agents another level.
TEST(Access, ATabOpenedByItsKeyTakesNoArrowAsANewLevel) {
  AppWindow window{"data"};
  const quillet::Policy policy = production(window.app).policy;
  window.key(Key::command('4'), kCmd);
  window.run_for(0.2);
  ASSERT_EQ(window.app.view, View::Access);
  EXPECT_FALSE(window.focused().empty());
  for (const Key key : {Key::Down, Key::Right, Key::Up}) window.key(key);
  window.run_for(0.2);
  EXPECT_EQ(production(window.app).policy, policy);
}

// The cell editor is modal, as a dialog is: the window's keys leave the screen behind it as it is,
// and what was typed stays in it.
TEST(Grid, TheWindowsKeysWaitWhileACellIsEdited) {
  AppWindow window{"data"};
  window.click("rows/r2/c2");
  window.key(Key::Enter);
  window.type("half typed");
  ASSERT_TRUE(window.app.grid.editing);
  for (const char letter : {'3', 'n', 'r', 'f'}) {
    window.key(Key::command(letter), kCmd);
    window.run_for(0.2);
    EXPECT_EQ(window.app.view, View::Data) << letter;
    EXPECT_FALSE(window.app.form.open) << letter;
    EXPECT_TRUE(window.app.grid.editing) << letter;
    EXPECT_EQ(window.app.grid.cell_editor.text(), "half typed") << letter;
  }
}

// A toast keeps to its corner, but never lies over the cell that is being worked on: where its
// corner would cover that cell, or the editor open over it, it rises above them.
TEST(Grid, AToastLeavesTheCellBeingWorkedOnInSight) {
  AppWindow window{"data", {900, 560}};
  // Where the toast came in, and where it came to rest.
  weft::Rect arrived;
  const auto saved = [&] {
    window.update([](quillet::App& app) { app.toasts.clear(); });
    window.run_for(0.5);
    window.update([](quillet::App& app) {
      app.toast(quillet::state::Toast::Kind::Success, "Cell saved", "1 row affected");
    });
    arrived = window.box("toast-region");
    window.run_for(0.5);
    return window.box("toast-region");
  };
  const weft::Rect grid = window.box("grid");
  window.click("rows/r0/c1");
  const weft::Rect corner = saved();
  EXPECT_EQ(corner.bottom(), 560 - 48);
  EXPECT_EQ(corner.right(), window.box("approvals").x - 32);

  std::size_t last = 0;
  while (window.box(fmt::format("rows/r{}", last + 1)).bottom() <= grid.bottom()) ++last;
  const std::string cell = fmt::format("rows/r{}/c1", last);
  ASSERT_TRUE(corner.intersects(window.box(cell))) << "the corner covers the last row's cell";
  window.click(cell);
  const weft::Rect risen = saved();
  EXPECT_FALSE(risen.intersects(window.box(cell)));
  EXPECT_EQ(arrived, risen) << "it comes in where it stays";
  EXPECT_EQ(risen.right(), corner.right());
  EXPECT_EQ(risen.size(), corner.size());

  window.key(Key::Enter);
  window.run_for(0.3);
  ASSERT_TRUE(window.app.grid.editing);
  EXPECT_FALSE(saved().intersects(window.box("cell-editor")));
  window.key(Key::Escape);
  window.run_for(0.3);
  EXPECT_FALSE(saved().intersects(window.box(cell)));
}

/// How many frames ask for another after the one that took the key, on the window's own clock.
int frames_until_rest(AppWindow& window) {
  int frames = 0;
  while (window.frame() && frames < 120) ++frames;
  return frames;
}

// The cursor's highlight moves with the keys: a page key leaves the grid at rest in the next frame,
// and so does letting go of a held key, with no fade left running behind.
TEST(Grid, PageAndHeldKeysLeaveTheGridAtRest) {
  AppWindow window{"data"};
  window.click("rows/r2/c1");
  window.settle();
  const auto cursor = [&] { return window.app.grid.cursor_cell.value().row; };
  for (const Key key : {Key::PageDown, Key::PageDown, Key::PageUp, Key::End, Key::Home}) {
    const std::size_t before = cursor();
    window.key(key);
    EXPECT_NE(cursor(), before);
    EXPECT_LE(frames_until_rest(window), 1) << "after row " << cursor();
  }
  EXPECT_EQ(cursor(), 0U);

  // Thirty repeats a second, as a held key sends them.
  for (int repeat = 0; repeat < 24; ++repeat) {
    window.runtime.handle(
        on::KeyPressed{{repeat % 12 < 6 ? Key::PageDown : Key::Down}, repeat > 0});
    window.frame();
    window.frame();
  }
  EXPECT_GT(cursor(), 100U);
  EXPECT_LE(frames_until_rest(window), 1);
}

TEST(Grid, WideTablesScrollSidewaysWithTheirHeader) {
  AppWindow window{"data"};
  window.click("rows/r2/c1");
  const float grid_right = window.box("grid").right();
  ASSERT_GT(window.box("head/header/c9").x, grid_right) << "the last column starts out of view";
  for (int step = 0; step < 12; ++step) window.key(Key::Right);
  window.run_for(0.5);
  EXPECT_EQ(window.app.grid.cursor_cell->column, "is_admin");
  EXPECT_LE(window.box("head/header/c9").right(), grid_right + 0.5f);
  EXPECT_EQ(window.box("head/header/c9").x, window.box("rows/r2/c9").x);

  // And back by the wheel, sideways.
  window.runtime.handle(on::Wheel{{.delta = {4000, 0}, .point = window.box("grid").center()}});
  window.run_for(0.5);
  EXPECT_EQ(window.box("head/header/c0").x, window.box("grid").x);
  EXPECT_EQ(window.box("head/header/c0").x, window.box("rows/r2/c0").x);
}

// However narrow the window, the foot of rows that can't be changed says where the page lies, in
// full, and keeps the cell's buttons within the pane; the badge that says why goes first.
TEST(Grid, TheFooterKeepsTheReadoutOfThePageWhole) {
  float whole = 0;
  for (const weft::Size size : {weft::Size{1320, 820}, weft::Size{1200, 700}, weft::Size{1040, 700},
                                weft::Size{900, 560}}) {
    SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
    AppWindow window{"data", size};
    window.update(
        [](quillet::App& app) { quillet::ops::open_table(app, {"public", "order_summaries"}); });
    window.wait_for_loads();
    window.run_for(1);
    const weft::Rect status = window.box("grid-status");
    if (whole == 0) {
      EXPECT_TRUE(window.has("grid-footer/read-only"));
      whole = status.width;
    }
    EXPECT_GT(status.width, 0);
    EXPECT_EQ(status.width, whole) << window.text("grid-status");
    EXPECT_TRUE(window.box("grid-footer").contains(window.box("cell-actions")));
  }
}

// The editor is wider than a short column, and the pane beside the grid is no place for it.
TEST(Grid, TheEditorOfTheLastColumnStaysWithinTheGrid) {
  AppWindow window{"data"};
  ASSERT_TRUE(window.app.approvals_pane.shown);
  window.click("rows/r2/c1");
  for (int step = 0; step < 12; ++step) window.key(Key::Right);
  window.run_for(0.5);
  ASSERT_EQ(window.app.grid.cursor_cell->column, "is_admin");
  window.key(Key::Enter);
  ASSERT_TRUE(window.app.grid.editing);
  window.run_for(0.1);
  const weft::Rect editor = window.box("cell-editor");
  const weft::Rect cell = window.box("rows/r2/c9");
  ASSERT_GT(editor.width, cell.width);
  EXPECT_LE(editor.right(), window.box("grid").right() + 0.5f);
  // Shifted left to end where its cell ends, over the same row.
  EXPECT_EQ(editor.right(), cell.right());
  EXPECT_EQ(editor.y, cell.y);
}

TEST(Grid, EditsInPlaceKeepingLineBreaksAndCancelsWithEscape) {
  AppWindow window{"data"};
  window.click("rows/r4/c1");
  window.key(Key::Enter);
  ASSERT_TRUE(window.app.grid.editing);
  window.run_for(0.1);
  // Over its cell, not somewhere else in the window.
  EXPECT_EQ(window.box("cell-editor").origin(), window.box("rows/r4/c1").origin());
  window.type("x");
  window.key(Key::Escape);
  EXPECT_FALSE(window.app.grid.editing);
  EXPECT_NE(window.app.grid.page.rows[4][1].display(), "x");

  window.key(Key::Enter);
  ASSERT_TRUE(window.app.grid.editing);
  window.key(Key::command('a'), kCmd);
  window.paste("two\nlines");
  window.key(Key::Enter);
  window.run_for(0.2);
  EXPECT_FALSE(window.app.grid.editing);
  EXPECT_EQ(window.app.grid.page.rows[4][1].display(), "two\nlines");

  // NULL is offered only where the column takes it.
  ASSERT_FALSE(window.app.grid.page.rows[4][3].is_null());
  for (const char* column : {"c1", "c3"}) {
    window.click(fmt::format("rows/r4/{}", column));
    window.click("set-null");
    window.run_for(0.2);
  }
  EXPECT_EQ(window.app.grid.page.rows[4][1].display(), "two\nlines");
  EXPECT_TRUE(window.app.grid.page.rows[4][3].is_null());
}

TEST(Grid, AHeaderBorderDragsItsColumnAndARefreshKeepsWhatWasDragged) {
  AppWindow window{"data"};
  const float before = window.box("head/header/c1").width;
  const weft::Point start = window.box("head/header/c1/resize").center();
  window.move_to(start);
  window.runtime.handle(on::PrimaryPressed{start});
  window.frame();
  window.move_to(start + weft::Vec2{60, 0});
  window.runtime.handle(on::ButtonReleased{{el::Button::Primary}, start + weft::Vec2{60, 0}});
  window.settle();
  EXPECT_EQ(window.box("head/header/c1").width, before + 60);
  EXPECT_EQ(window.box("rows/r0/c1").width, before + 60);
  window.key(Key::command('r'), kCmd);
  window.wait_for_loads();
  window.settle();
  EXPECT_EQ(window.box("rows/r0/c1").width, before + 60);
}

TEST(Grid, InsertsAndDeletesAfterNamingTheTableAndTheProduction) {
  AppWindow window{"insert"};
  ASSERT_TRUE(window.has("insert-dialog"));
  const std::size_t rows = window.app.grid.page.rows.size();
  window.fill("insert-fields/field1", "Desk lamp");
  window.click("confirm-insert");
  window.run_for(0.3);
  EXPECT_FALSE(window.app.insert.open);
  EXPECT_EQ(window.app.grid.page.rows.size(), rows + 1);

  window.click("rows/r0/c1");
  window.click("delete-rows");
  window.run_for(0.5);
  ASSERT_TRUE(window.has("delete-dialog"));
  EXPECT_TRUE(window.shows("Delete 1 row from products?", "delete-dialog"));
  EXPECT_TRUE(window.shows("Acme Production is a production connection.", "delete-dialog"));
  window.click("confirm-delete");
  window.run_for(0.3);
  EXPECT_EQ(window.app.grid.page.rows.size(), rows);
}

TEST(Structure, ShowsEachColumnsTypeNullabilityDefaultAndKey) {
  AppWindow window{"structure"};
  const std::string shown = window.text("structure");
  for (const char* words : {"id", "integer", "nextval", "Primary", "varchar(255)", "Yes", "No"})
    EXPECT_TRUE(shown.contains(words)) << words;
}

TEST(Sql, RunsAScriptWithATabForEachResult) {
  AppWindow window{"sql"};
  window.fill("sql-editor", "SELECT 1;\nSELECT name FROM users LIMIT 3;");
  // In the editor Enter is a line; with the command key it runs.
  window.key(Key::Enter, kCmd);
  window.run_for(0.2);
  ASSERT_EQ(window.app.sql.results.size(), 2u);
  EXPECT_TRUE(window.has("tabs/result1"));
  window.click("tabs/result0");
  EXPECT_EQ(window.app.sql.active_result, 0u);
  EXPECT_TRUE(window.shows("3 rows", "result-tabs"));

  // A statement that fails keeps the results of those before it, and is named.
  window.fill("sql-editor", "SELECT 1;\nSELECT name FROM users LIMIT 3;\nSELECT * FROM nope;");
  window.key(Key::Enter, kCmd);
  window.run_for(0.2);
  EXPECT_EQ(window.app.sql.results.size(), 2u);
  EXPECT_TRUE(window.has("tabs/result1"));
  EXPECT_TRUE(window.shows("(statement 3; the 2 before it ran)", "sql-error"));
}

// The editor keeps its text when another connection is opened, so Run says where it sends it.
TEST(Sql, RunNamesTheConnectionItRunsOnAndMarksAProductionOne) {
  AppWindow window{"sql"};
  const quillet::ConnectionConfig& acme = production(window.app);
  ASSERT_EQ(window.app.current, acme.id);
  EXPECT_EQ(window.text("sql-target"), "Acme Production\nProduction\n");
  const weft::Rect target = window.box("sql-target");
  const weft::Rect run = window.box("run-sql");
  EXPECT_LE(target.right(), run.x) << "beside Run, before it";
  EXPECT_LT(run.x - target.right(), 24);
  EXPECT_GT(target.bottom(), run.y + run.height / 2);
  EXPECT_LT(target.y, run.y + run.height / 2);

  const auto other = std::ranges::find_if(window.app.connections, [](const auto& connection) {
    return connection.env != quillet_core::store::EnvTag::Production;
  });
  ASSERT_NE(other, window.app.connections.end());
  const std::string name = other->name;
  window.update([id = other->id](quillet::App& app) { quillet::ops::open_connection(app, id); });
  window.run_for(0.3);
  window.update([](quillet::App& app) { app.view = View::Sql; });
  window.run_for(0.3);
  EXPECT_EQ(window.text("sql-target"), name + "\n") << "no production mark";
  EXPECT_NE(window.app.sql.editor.text(), "") << "the text stays";
}

// A run shows its last result that has rows, whose tab may lie far along the strip. However narrow
// the window, the shown tab is in view and nothing in the run's bar lies over another part of it.
TEST(Sql, TheTabOfTheShownResultIsInViewBesideRun) {
  for (const weft::Size size :
       {weft::Size{1320, 820}, weft::Size{900, 560}, weft::Size{700, 500}}) {
    SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
    AppWindow window{"sql", size};
    std::string script;
    for (int n = 1; n <= 24; ++n) script += fmt::format("SELECT {} AS n{};\n", n, n);
    window.fill("sql-editor", script);
    window.key(Key::Enter, kCmd);
    window.run_for(1);
    ASSERT_EQ(window.app.sql.results.size(), 24u);
    ASSERT_EQ(window.app.sql.active_result, 23u);
    const auto in_view = [&](std::size_t shown) {
      const weft::Rect strip = window.box("result-tabs");
      EXPECT_TRUE(strip.contains(window.box(fmt::format("tabs/result{}", shown)))) << shown;
      const weft::Rect panes = window.box("sql-panes");
      const char* const parts[] = {"result-tabs", "sql-time", "sql-target", "sql-target/env",
                                   "run-sql"};
      for (const char* part : parts) {
        // The narrowest bar leaves out what the run took.
        if (!window.has(part) && std::string_view(part) == "sql-time" && size.width < 900) continue;
        const weft::Rect box = window.box(part);
        EXPECT_TRUE(panes.contains(box)) << part;
        for (const char* other : parts) {
          if (std::string_view(other).starts_with(part) ||
              std::string_view(part).starts_with(other) || !window.has(other))
            continue;
          EXPECT_FALSE(box.intersects(window.box(other))) << part << " over " << other;
        }
      }
    };
    in_view(23);
    // However another result comes to be shown.
    window.update([](quillet::App& app) { quillet::ops::show_result(app, 0); });
    window.run_for(1);
    in_view(0);

    // A wheel that only turns up and down moves the strip along.
    const float first = window.box("tabs/result0").x;
    window.runtime.handle(
        on::Wheel{{.delta = {0, -120}, .point = window.box("result-tabs").center()}});
    window.run_for(0.5);
    EXPECT_LT(window.box("tabs/result0").x, first);
  }
}

// In the smallest window an empty pane takes a fifth of the width at most, and leaves the grid
// room.
TEST(Approvals, AnEmptyPaneInTheSmallestWindowLeavesTheGridItsRoom) {
  AppWindow window{"data", {900, 560}};
  window.update([](quillet::App& app) { app.approvals.requests.clear(); });
  window.settle();
  EXPECT_LE(window.box("approvals").width, 900 * 0.2f);
  EXPECT_TRUE(window.shows("Nothing is waiting", "approvals"));
}

// The keyboard that answers a card stays with the person at once, while the card is still on its
// way out: on the card after it, else the one before it, and after the last one where the person
// works.
TEST(Approvals, AnAnswerHandsTheKeyboardToTheNextCard) {
  for (const std::size_t answered : {0u, 1u}) {
    SCOPED_TRACE(answered);
    AppWindow window{"data"};
    const auto focus = [&] { return window.part<weft::runtime::KeyboardState>().focus.str(); };
    const auto& requests = window.app.approvals.requests;
    ASSERT_EQ(requests.size(), 2u);
    const std::string cards[] = {requests[0].id.text(), requests[1].id.text()};
    const std::string& other = cards[1 - answered];
    const auto answer = [&](const std::string& card, const char* button) {
      window.focus(card + "/answers/" + button);
      ASSERT_TRUE(focus().contains("/" + card + "/")) << focus();
      window.key(Key::typed(" "));
    };

    // On the card, and on none of its answers, which can't be pressed yet.
    answer(cards[answered], answered == 0 ? "deny" : "allow");
    EXPECT_TRUE(focus().ends_with("/" + other)) << focus();
    window.run_for(1);
    EXPECT_TRUE(focus().ends_with("/" + other)) << focus();
    // From the card, Tab leads into it.
    window.key(Key::Tab);
    EXPECT_TRUE(focus().contains("/" + other + "/")) << focus();

    // The grid of the open table.
    answer(other, "deny");
    EXPECT_TRUE(focus().contains("/data-view/") && focus().contains("/grid")) << focus();
    window.run_for(1);
    EXPECT_TRUE(focus().contains("/data-view/") && focus().contains("/grid")) << focus();
  }
}

TEST(Approvals, ACardShowsThePlanAsItWillRunAndIsAnsweredOnce) {
  AppWindow window{"approvals"};
  quillet::ApprovalRequest request = window.app.approvals.requests.front();
  request.id = base::Uuid::random();
  // The agent's own text hides a write behind a comment and a right-to-left override.
  request.sql = "SELECT 1 -- harmless\nUPDATE orders SET note = 'x'";
  request.plan.statements = {{.sql = "UPDATE orders SET note = 'ok\u202Egnp.exe' WHERE id = 1",
                              .kind = quillet_policy::verdict::StatementKind::Update},
                             {.sql = "DELETE FROM orders WHERE id = 2",
                              .kind = quillet_policy::verdict::StatementKind::Delete},
                             {.sql = "DELETE FROM orders WHERE id = 3",
                              .kind = quillet_policy::verdict::StatementKind::Delete},
                             {.sql = "DELETE FROM orders WHERE id = 4",
                              .kind = quillet_policy::verdict::StatementKind::Delete}};
  const std::string card = request.id.text();
  window.update([&](quillet::App& app) {
    app.approvals.requests.insert(app.approvals.requests.begin(), request);
  });
  window.run_for(1.0);
  const std::string shown = window.text(card);
  EXPECT_TRUE(shown.contains("<U+202E>")) << shown;
  EXPECT_FALSE(shown.contains("harmless"));
  EXPECT_TRUE(shown.contains("4 statements"));
  EXPECT_TRUE(shown.contains("more statement"));
  EXPECT_FALSE(shown.contains("id = 4"));
  window.click("shortened/expand");
  window.run_for(0.5);
  EXPECT_TRUE(window.shows("id = 4", card));

  const std::size_t waiting = window.app.approvals.requests.size();
  window.run_for(1.5);
  window.click(card + "/answers/deny");
  EXPECT_EQ(window.app.approvals.requests.size(), waiting - 1);
  EXPECT_FALSE(window.has(card + "/answers/deny"));
}

// A card whose connection is deleted while it waits says so, and can only be turned down.
TEST(Approvals, ACardOfADeletedConnectionOffersNoAllow) {
  AppWindow window{"approvals"};
  const quillet::ApprovalRequest request = window.app.approvals.requests.front();
  const std::string card = request.id.text();
  window.run_for(1.5);
  const std::size_t waiting = window.app.approvals.requests.size();
  window.update([&](quillet::App& app) {
    std::erase_if(app.connections, [&](const auto& each) { return each.id == request.connection; });
  });
  window.run_for(1.5);
  EXPECT_TRUE(window.shows("This connection has been deleted, so the write can't run.", card));
  window.click(card + "/answers/allow");
  EXPECT_EQ(window.app.approvals.requests.size(), waiting) << "Allow takes no press";
  window.click(card + "/answers/deny");
  EXPECT_EQ(window.app.approvals.requests.size(), waiting - 1);
}

// What a waiting card says of the rules may no longer hold once they change.
TEST(Approvals, ACardSaysTheRulesChangedSinceItAsked) {
  AppWindow window{"approvals"};
  const quillet::ApprovalRequest request = window.app.approvals.requests.front();
  const std::string card = request.id.text();
  ASSERT_EQ(window.app.current, request.connection);
  EXPECT_FALSE(window.has(card + "/explanation/rules-changed"));
  window.update([](quillet::App& app) {
    quillet::ops::set_agent_access(app, quillet_policy::model::AgentAccess::ReadWrite);
  });
  window.run_for(0.5);
  EXPECT_TRUE(window.shows("You have changed this connection's rules since it asked", card));
}

// A refused limit changes no rule, so no card says one changed; and a card that does say so waits
// until the pointer has left the pane, since what it adds moves the buttons below it.
TEST(Approvals, NoCardGrowsForARefusedLimitNorUnderThePointer) {
  AppWindow window{"approvals"};
  ASSERT_GE(window.app.approvals.requests.size(), 2u);
  const std::string first = window.app.approvals.requests[0].id.text();
  const std::string second = window.app.approvals.requests[1].id.text();
  const auto allow_at = [&] { return window.box(second + "/answers/allow").y; };
  const float resting = allow_at();
  window.update([](quillet::App& app) { app.view = quillet::state::View::Access; });
  window.run_for(0.3);
  window.fill("max-rows", "-5");
  window.key(Key::Enter);
  window.run_for(1);
  EXPECT_TRUE(window.shows("must be a whole number", "access"));
  EXPECT_FALSE(window.has(first + "/explanation/rules-changed"));
  EXPECT_EQ(allow_at(), resting);

  // A real change, made while the pointer rests on the first card.
  window.move_to(window.box(first + "/plan").center());
  window.update([](quillet::App& app) {
    quillet::ops::set_agent_access(app, quillet_policy::model::AgentAccess::ReadWrite);
  });
  window.run_for(2);
  EXPECT_FALSE(window.has(first + "/explanation/rules-changed"));
  EXPECT_EQ(allow_at(), resting);
  window.move_to(window.box("sidebar").center());
  window.run_for(1);
  EXPECT_TRUE(window.has(first + "/explanation/rules-changed"));
  EXPECT_GT(allow_at(), resting);
}

TEST(Activity, ADeniedWriteReadsAsTheButtonThatDeniedIt) {
  AppWindow window{"approvals"};
  const std::string card = window.app.approvals.requests.front().id.text();
  window.run_for(1.5);
  window.click(card + "/answers/deny");
  window.run_for(0.3);
  window.click("nav-activity");
  window.run_for(0.3);
  const std::string shown = window.text("activity");
  EXPECT_TRUE(shown.contains("Denied by you")) << shown;
  EXPECT_FALSE(shown.contains("Rejected"));
}

// A filter that keeps one connection or one agent leaves its column the same in every row: the
// column goes, and the call, which the narrow window cut after a word, takes its room.
TEST(Activity, AFilteredColumnGivesItsRoomToTheCall) {
  AppWindow window{"activity", {1900, 820}};
  window.run_for(0.3);
  ASSERT_TRUE(window.has("header/agent") && window.has("header/connection"));
  const float call = window.box("header/call").width;
  const std::string& agent = window.app.activity.entries.at(0).agent;
  const std::optional<std::string> connection = window.app.activity.entries.at(0).connection_name;
  window.update([&](quillet::App& app) {
    quillet::ops::filter_by_name(app, &quillet::state::Activity::agent_filter, agent);
    quillet::ops::filter_by_name(app, &quillet::state::Activity::connection_filter, connection);
  });
  window.run_for(0.3);
  EXPECT_FALSE(window.has("header/agent"));
  EXPECT_FALSE(window.has("header/connection"));
  EXPECT_GE(window.box("header/call").width, call + 200);
  // Each column still shows its own cells.
  const auto& entry = window.app.activity.entries.at(window.app.activity.matches.at(0));
  const std::string sql = std::string(entry.sql.value_or(entry.tool)).substr(0, 12);
  EXPECT_TRUE(window.shows(sql, "activity")) << window.text("activity");
}

// Beside the approvals pane the call kept 108 points, a word of it, behind columns that the
// details below repeat: those go first, the connection's, then the agent's, then the numbers.
TEST(Activity, TheCallKeepsRoomToBeReadAtEveryWidth) {
  struct Case {
    float width;
    std::vector<const char*> columns;
  };
  const Case cases[] = {
      {900, {"time", "outcome", "call"}},
      {1320, {"time", "outcome", "agent", "call", "rows", "took"}},
      {1900, {"time", "outcome", "agent", "connection", "call", "rows", "took"}},
  };
  for (const auto& [width, columns] : cases) {
    SCOPED_TRACE(width);
    AppWindow window{"activity", {width, 820}};
    window.run_for(0.3);
    for (const char* column : {"time", "outcome", "agent", "connection", "call", "rows", "took"}) {
      const bool shown = std::ranges::find(columns, std::string_view(column)) != columns.end();
      EXPECT_EQ(window.has(std::string("header/") + column), shown) << column;
    }
    const weft::Rect call = window.box("header/call");
    EXPECT_GE(call.width, 160);
    EXPECT_LE(call.right(), window.box("activity-view").right() + 0.5f);
  }
}

TEST(Activity, ACallOfAnotherDayShowsItsDateWithItsTime) {
  AppWindow window{"activity"};
  const base::UtcTime earlier{window.app.clock.wall().seconds - 2 * 86400};
  window.update([&](quillet::App& app) { app.activity.entries.at(0).at = earlier; });
  window.run_for(0.3);
  const std::time_t seconds = earlier.seconds;
  std::tm local{};
  localtime_r(&seconds, &local);
  const bool same_year = [&] {
    const std::time_t now = window.app.clock.wall().seconds;
    std::tm today{};
    localtime_r(&now, &today);
    return today.tm_year == local.tm_year;
  }();
  char expected[32];
  std::strftime(expected, sizeof expected, same_year ? "%b %d %H:%M" : "%Y-%m-%d", &local);
  EXPECT_TRUE(window.shows(expected, "activity")) << expected << "\n" << window.text("activity");
}

// The newest call comes first, and shows there while the view is at the top, however many the
// list holds: a list longer than the view once kept its old first row in view instead.
TEST(Activity, ANewCallShowsAtTheTopOfALongList) {
  AppWindow window{"activity"};
  ASSERT_FALSE(window.app.activity.entries.empty());
  const quillet::AuditEntry model = window.app.activity.entries.front();
  std::vector<quillet::AuditEntry> entries;
  for (int n = 0; n < 501; ++n) {
    quillet::AuditEntry entry = model;
    entry.id = base::Uuid::random();
    entry.sql = fmt::format("SELECT {} AS call", 501 - n);
    entries.push_back(std::move(entry));
  }
  const auto load = [&](std::span<const quillet::AuditEntry> newest) {
    window.update([&](quillet::App& app) {
      quillet::ops::apply(app, quillet::model::msg::Audit{
                                   std::vector<quillet::AuditEntry>(newest.begin(), newest.end())});
    });
    window.run_for(0.3);
  };
  load(std::span(entries).subspan(2, 499));
  load(std::span(entries).subspan(1, 500));
  EXPECT_TRUE(window.shows("SELECT 500 AS call", "activity"));
  load(std::span(entries).first(500));
  EXPECT_TRUE(window.shows("SELECT 501 AS call", "activity")) << window.text("activity");
}

/// Presses the first element with this role and label.
void press_labelled(AppWindow& window, std::string_view role, std::string_view label) {
  for (const auto& element : window.part<weft::runtime::ElementList>().elements()) {
    if (element.role == role && element.label == label && !element.inert)
      return window.click(element.rect.center());
  }
  FAIL() << "no " << role << " labelled " << label;
}

// "-5" and a number too large for the policy are whole numbers too: the refusal names each limit
// that was not taken and what it may be, and marks its field.
TEST(Access, ALimitThePolicyCantHoldIsRefusedBySayingWhichAndWhatItMayBe) {
  AppWindow window{"access"};
  const auto policy = [&] { return window.app.current_connection()->policy; };
  const auto submit = [&](const char* field, const char* text) {
    window.fill(field, text);
    window.key(Key::Enter);
    window.wait_for_loads();
    window.run_for(0.2);
  };
  const quillet::Policy before = policy();
  submit("max-rows", "-5");
  EXPECT_TRUE(window.shows("Not saved: the row limit must be a whole number up to 4,294,967,295",
                           "limits-section"));
  submit("timeout", "99999999999999");
  EXPECT_TRUE(window.shows("Not saved: both limits must be whole numbers up to 4,294,967,295",
                           "limits-section"));
  EXPECT_EQ(policy().max_rows, before.max_rows);
  EXPECT_EQ(policy().statement_timeout_ms, before.statement_timeout_ms);
  EXPECT_EQ(window.app.access.max_rows_edit.text(), "-5") << "the text stays to be mended";

  submit("max-rows", "40");
  EXPECT_EQ(policy().max_rows, 40u);
  EXPECT_TRUE(window.shows("the timeout must be a whole number of seconds", "limits-section"));
  submit("timeout", "4294967295");
  EXPECT_FALSE(window.has("limits-error"));
  EXPECT_EQ(policy().statement_timeout_ms, 4'294'967'295u) << "the most it holds";
}

// Leaving a limit's field by Tab, for the other field or past both, answers as a click does.
TEST(Access, EveryWayOfLeavingALimitGivesTheSameAnswer) {
  for (const int tabs : {1, 2}) {
    SCOPED_TRACE(tabs);
    AppWindow window{"access"};
    window.fill("max-rows", "-5");
    for (int tab = 0; tab < tabs; ++tab) window.key(Key::Tab);
    window.wait_for_loads();
    window.run_for(0.2);
    EXPECT_TRUE(window.shows("Not saved: the row limit must be a whole number", "limits-section"));
    EXPECT_EQ(window.app.access.max_rows_edit.text(), "-5") << "the text stays to be mended";
  }
}

// A file that can only be read is lent for reading alone, and the page says what agents get.
TEST(Access, AFileThatCanOnlyBeReadShowsWhatAgentsReallyGet) {
  AppWindow window{"access"};
  window.update([](quillet::App& app) {
    quillet::Policy& policy = app.connection(*app.current)->policy;
    policy.access = quillet_policy::model::AgentAccess::ReadWrite;
    policy.allow_ddl = true;
  });
  window.run_for(0.3);
  ASSERT_TRUE(window.shows("Read and write", "table-rules"));
  window.update([](quillet::App& app) { app.read_only = true; });
  window.run_for(0.3);
  EXPECT_FALSE(window.shows("Read and write", "table-rules")) << window.text("table-rules");
  EXPECT_TRUE(window.shows("Read only", "table-rules"));
  window.click("allow-ddl");
  window.run_for(0.3);
  EXPECT_TRUE(window.app.current_connection()->policy.allow_ddl);
  EXPECT_TRUE(window.app.unsaved_policies.empty());
}

TEST(Access, ARuleMenuOpensAndChoosesByKeys) {
  AppWindow window{"access"};
  const quillet::TableId users{"public", "users"};
  const auto before = production(window.app).policy.table_access(users);
  window.focus("rule-public.users-trigger");
  window.key(Key::Enter);
  window.run_for(0.3);
  ASSERT_EQ(window.app.open_select, "rule-public.users");
  const std::string first = std::string(window.focused());
  window.key(Key::Down);
  window.key(Key::Down);
  EXPECT_NE(window.focused(), first);
  window.key(Key::Enter);
  window.run_for(0.3);
  EXPECT_FALSE(window.app.open_select);
  EXPECT_NE(production(window.app).policy.table_access(users), before);
  EXPECT_EQ(window.focused(), "rule-public.users-trigger");
}

// Overlays are painted, and take presses, in the order of the element list: the last on top.
TEST(Access, AToastComesInBeneathAnOpenMenu) {
  AppWindow window{"access"};
  window.click("rule-public.users-trigger");
  window.update([](quillet::App& app) {
    app.toast(quillet::state::Toast::Kind::Success, "The write ran", "1 row affected");
  });
  window.run_for(0.3);
  std::optional<std::size_t> toast, menu;
  const auto& elements = window.part<weft::runtime::ElementList>().elements();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!toast && elements[i].path.contains("toast")) toast = i;
    if (!menu && elements[i].path.contains("rule-public.users-content")) menu = i;
  }
  ASSERT_TRUE(toast && menu);
  EXPECT_LT(*toast, *menu);
}

TEST(Access, EveryKindOfRuleChangeReachesThePolicy) {
  AppWindow window{"access"};
  const auto policy = [&] { return production(window.app).policy; };
  const quillet::TableId users{"public", "users"};
  const bool ddl = policy().allow_ddl;
  window.click("allow-ddl");
  EXPECT_EQ(policy().allow_ddl, !ddl);

  press_labelled(window, "radio", "Read only");
  EXPECT_EQ(policy().access, quillet_policy::model::AgentAccess::ReadOnly);

  window.click("rule-public.users-trigger");
  window.run_for(0.3);
  press_labelled(window, "option", "Hidden");
  EXPECT_EQ(policy().table_access(users), quillet_policy::model::TableAccess::Hidden);

  window.update([](quillet::App&, el::Tx& tx) { tx.reveal("mask-public.users.email-trigger"); });
  window.run_for(0.5);
  window.click("mask-public.users.email-trigger");
  window.run_for(0.3);
  press_labelled(window, "option", "Hash");
  EXPECT_EQ(policy().column_access(users, "email").mask(), quillet_policy::model::MaskStyle::Hash);

  window.fill("timeout", "4294968");
  window.key(Key::Enter);
  window.run_for(0.2);
  EXPECT_EQ(policy().statement_timeout_ms, 4294967295u);
  EXPECT_TRUE(window.has("limits-saved"));
}

// A name too long for its row is cut, never the age beside it.
// Approvals and activity know agents by their token's name, so no two working tokens share one.
TEST(Agents, ANameThatAnotherTokenHasMakesNoToken) {
  AppWindow window{"agents"};
  window.run_for(0.5);
  ASSERT_FALSE(window.app.agents.tokens.empty());
  const std::string name = window.app.agents.tokens.front().name;
  const std::size_t count = window.app.agents.tokens.size();
  std::string shouted = base::ascii::to_upper(name);
  window.fill("token-name", " " + shouted + " ");
  EXPECT_TRUE(window.shows("Another token has this name", "connect-section"));
  window.key(Key::Enter);
  window.click("create-token");
  window.run_for(0.5);
  EXPECT_EQ(window.app.agents.tokens.size(), count);
  window.fill("token-name", name + "-2");
  EXPECT_FALSE(window.has("token-name-taken"));
  window.key(Key::Enter);
  window.run_for(0.5);
  EXPECT_EQ(window.app.agents.tokens.size(), count + 1);
}

TEST(Agents, ALongTokenNameGivesWayToItsAge) {
  AppWindow window{"agents"};
  for (const char* name : {"ci",
                           "an-agent-whose-name-goes-on-and-on-far-longer-than-any-row-of-the-"
                           "token-list-could-ever-hold"}) {
    window.fill("token-name", name);
    window.click("create-token");
    window.run_for(0.5);
  }
  std::vector<weft::Rect> ages;
  for (const auto& element : window.part<weft::runtime::ElementList>().elements()) {
    if (element.text == "Created just now" && element.path.contains("/tokens/"))
      ages.push_back(element.rect);
  }
  ASSERT_GE(ages.size(), 2u);
  for (const weft::Rect& age : ages) EXPECT_EQ(age.width, ages.front().width);
}

// An age that moves on changes only its own text: what the approvals pane and the Agents view tell
// reads on with the window's clock, as the state has it at each second, and the view doesn't run
// again for it.
TEST(Agents, AgesReadOnWithoutANewView) {
  struct Case {
    const char* screen;
    const char* inside;
    std::vector<std::string> (*due)(const quillet::App& app);
  };
  const auto approvals = [](const quillet::App& app) {
    std::vector<std::string> ages;
    for (const auto& request : app.approvals.requests)
      ages.push_back(quillet::ops::age_text(request.asked_at, app.clock.wall()));
    return ages;
  };
  const auto tokens = [](const quillet::App& app) {
    std::vector<std::string> ages;
    for (const auto& token : app.agents.tokens)
      ages.push_back("Created " + quillet::ops::age_text(token.created_at, app.clock.wall()));
    return ages;
  };
  for (const auto& [screen, inside, due] :
       {Case{"data", "approvals", approvals}, Case{"agents", "tokens", tokens}}) {
    SCOPED_TRACE(screen);
    AppWindow window{screen};
    if (std::string_view(screen) == "agents") {
      // Only a new token's age moves on by the second.
      window.fill("token-name", "aging");
      window.click("create-token");
      window.run_for(0.5);
    }
    window.update([](quillet::App& app, el::Tx&) { app.toasts.clear(); });
    const auto ages = [&] {
      std::vector<std::string> told;
      for (const auto& element : window.part<weft::runtime::ElementList>().elements()) {
        if (element.text && element.path.contains(inside) &&
            (element.text->ends_with(" ago") || element.text->ends_with("just now"))) {
          told.push_back(*element.text);
        }
      }
      return told;
    };
    window.take_view_calls();
    std::vector<std::string> told = ages();
    ASSERT_FALSE(told.empty());
    int changes = 0;
    for (int second = 0; second < 8; ++second) {
      window.run_for(1);
      changes += std::exchange(told, ages()) != told;
      EXPECT_EQ(told, due(window.app)) << "after " << second + 1 << " s";
      EXPECT_TRUE(window.shows(told.front(), inside));
    }
    EXPECT_GE(changes, 3);
    EXPECT_EQ(window.take_view_calls(), 0);
  }
}

TEST(Shell, TheKeysOfTheWindow) {
  AppWindow window{"data"};
  window.key(Key::command('3'), kCmd);
  EXPECT_EQ(window.app.view, View::Sql);
  window.key(Key::command('2'), kCmd);
  EXPECT_EQ(window.app.view, View::Structure);
  // Ctrl+F brings a hidden sidebar back, to show what it filters by.
  window.update([](quillet::App& app) { app.sidebar.set_shown(false); });
  window.run_for(1);
  window.key(Key::command('f'), kCmd);
  EXPECT_TRUE(window.app.table_filter.focused);
  window.type("ord");
  window.run_for(1);
  EXPECT_TRUE(window.app.sidebar.shown);
  EXPECT_GE(window.box("table-filter").x, 0);
  EXPECT_TRUE(window.has("sidebar-list/orders"));
  EXPECT_FALSE(window.has("sidebar-list/users"));
  window.key(Key::command('4'), kCmd);
  EXPECT_EQ(window.app.view, View::Access);
  window.click("nav-activity");
  EXPECT_EQ(window.app.view, View::Activity);
}

// The window opens with the keyboard in the rows of the table it opened, so that the arrows move
// the cursor at once, and with no focus ring, since no key has been pressed yet.
TEST(Shell, TheKeyboardStartsInTheRowsOfTheOpenTable) {
  AppWindow window;
  window.wait_for_loads();
  window.run_for(0.2);
  ASSERT_TRUE(window.app.open_table_info());
  EXPECT_EQ(window.focused(), "grid");
  EXPECT_FALSE(window.part<weft::runtime::KeyboardState>().focus_visible);
  window.key(Key::Down);
  EXPECT_TRUE(window.app.grid.cursor_cell);
}

// A page picked in the sidebar hands the keyboard to what it shows, as a tab reached by its key
// does: a click on Activity left it on the button, where the arrows moved through no calls, and
// a tab's key from there left it nowhere.
TEST(Shell, APagePickedInTheSidebarTakesTheKeyboard) {
  for (const char* screen : {"data", "sql"}) {
    SCOPED_TRACE(screen);
    AppWindow window{screen};
    window.click("nav-activity");
    window.run_for(0.2);
    ASSERT_EQ(window.app.view, View::Activity);
    const auto focus = [&] { return window.part<weft::runtime::KeyboardState>().focus.str(); };
    EXPECT_TRUE(focus().contains("/activity-view/")) << focus();
    ASSERT_FALSE(quillet::ops::selected_entry(window.app.activity));
    window.key(Key::Down);
    EXPECT_TRUE(quillet::ops::selected_entry(window.app.activity));

    window.click("nav-agents");
    window.run_for(0.2);
    ASSERT_EQ(window.app.view, View::Agents);
    EXPECT_TRUE(focus().contains("/agents/")) << focus();

    // And a tab's key takes it on from the page, which left it nowhere.
    window.key(Key::command('1'), kCmd);
    window.run_for(0.2);
    EXPECT_EQ(window.focused(), "grid");
  }
}

// A sheet or dialog keeps the window's keys from the screen behind it, and the keyboard in itself.
TEST(Shell, ADialogKeepsTheWindowsKeysFromTheScreenBehindIt) {
  struct Case {
    const char* screen;
    bool (*open)(const quillet::App&);
  };
  const Case cases[] = {
      {"edit-connection",
       [](const quillet::App& app) { return app.form.open && app.form.step == Step::Edit; }},
      {"insert", [](const quillet::App& app) { return app.insert.open; }},
      {"data", [](const quillet::App& app) { return app.delete_confirm; }},
  };
  for (const auto& [screen, open] : cases) {
    AppWindow window{screen};
    if (!open(window.app)) {
      window.click("rows/r0/c1");
      window.key(Key::Delete);
    }
    ASSERT_TRUE(open(window.app)) << screen;
    const View view = window.app.view;
    const std::string focused = window.focused();
    for (const char key : {'2', '3', '4', 'f', 'n', 'r'}) window.key(Key::command(key), kCmd);
    window.run_for(0.2);
    EXPECT_TRUE(open(window.app)) << screen;
    EXPECT_EQ(window.app.view, view) << screen;
    EXPECT_EQ(window.focused(), focused) << screen;
    EXPECT_FALSE(window.app.table_filter.focused) << screen;
  }
}

// The menu button stands in for a menu bar, whose Edit items act on the field being typed in, and
// Run and Stop leave the keyboard in the editor, so a press on any of them keeps the focus there.
TEST(Shell, MenuRunAndStopLeaveTheFocusWhereItWas) {
  struct Case {
    const char* screen;
    const char* field;
    const char* button;
  };
  for (const auto& [screen, field, button] :
       {Case{"agents", "token-name", "app-menu"}, Case{"sql", "sql-editor", "app-menu"},
        Case{"sql", "sql-editor", "run-sql"}}) {
    SCOPED_TRACE(button);
    AppWindow window{screen};
    window.click(field);
    const std::string typing = window.focused();
    ASSERT_FALSE(typing.empty());
    window.click(button);
    EXPECT_EQ(window.focused(), typing);
    if (std::string_view(button) == "run-sql") {
      ASSERT_TRUE(window.has("stop-sql"));
      window.click("stop-sql");
      EXPECT_EQ(window.focused(), typing);
    }
  }
}

}  // namespace
}  // namespace test
