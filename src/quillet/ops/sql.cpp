#include "quillet/ops/sql.h"

#include <chrono>

#include <fmt/core.h>

#include "base/utf8.h"
#include "quillet/model/jobs.h"
#include "quillet/ops/column_shapes.h"
#include "quillet/ops/schema.h"

namespace quillet::ops {

namespace {

/// How a run that was stopped part way ends, as the database layer says it.
constexpr std::string_view stop_prefix = "database error: stopped before it ended";

}  // namespace

void run_sql(App& app) {
  if (!app.current || base::utf8::trim(app.sql.editor.text()).empty()) return;
  // The last run's results go, so that none passes for this one's while it runs.
  app.sql.results.clear();
  app.sql.sql_error.reset();
  app.sql.stopped = false;
  show_result(app, 0);
  app.sql.running = true;
  app.sql.stop = std::make_shared<model::Stop>();
  app.jobs.run([id = *app.current, text = std::string(app.sql.editor.text()), stop = app.sql.stop,
                generation = ++app.sql.run_generation](model::Backend& backend) -> model::Msg {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    model::SqlRun run = backend.query(id, text, sql_row_cap, stop.get());
    const std::uint64_t wall_ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    std::uint64_t reported_ms = 0;
    for (const QueryResult& result : run.results) reported_ms += result.elapsed_ms;
    return model::msg::SqlResults{std::move(run), generation, std::max(wall_ms, reported_ms)};
  });
}

void stop_sql(App& app) {
  if (app.sql.running && app.sql.stop) app.sql.stop->request();
}

void show_result(App& app, std::size_t index) {
  state::SqlTab& sql = app.sql;
  sql.active_result = index;
  ++sql.shown_count;
  sql.reveal_shown_tab = true;
  sql.table_state = state::multi_select_table(sql.table_state.name);
  sql.cursor_column = 0;
  sql.shapes.clear();
  sql.row_keys.clear();
  if (index >= sql.results.size()) return;
  update_shapes(sql.shapes, sql.results[index]);
  for (std::size_t row = 0; row < sql.results[index].rows.size(); ++row)
    sql.row_keys.push_back(fmt::format("q{}-{}", index, row));
}

void clear_results(App& app) {
  app.sql = {.editor = app.sql.editor, .run_generation = app.sql.run_generation + 1};
}

void apply(App& app, model::msg::SqlResults run) {
  state::SqlTab& sql = app.sql;
  if (run.generation != sql.run_generation) return;
  sql.running = false;
  sql.stopped = sql.stop && sql.stop->requested() && run.run.error;
  sql.stop.reset();
  sql.ran = true;
  sql.elapsed_ms = run.elapsed_ms;
  sql.sql_error = std::move(run.run.error);
  // A run that the user stopped failed at nothing: it says what became of it.
  if (sql.stopped) {
    std::string& said = *sql.sql_error;
    if (said.starts_with(stop_prefix)) said = "You stopped it" + said.substr(stop_prefix.size());
  }
  sql.results = std::move(run.run.results);
  // What the script changed shows in the sidebar and the grid.
  if (!run.run.only_read && app.current) load_schema(app);

  std::size_t last_with_columns = 0;
  for (std::size_t i = 0; i < sql.results.size(); ++i) {
    if (!sql.results[i].columns.empty()) last_with_columns = i;
  }
  show_result(app, last_with_columns);
}

}  // namespace quillet::ops
