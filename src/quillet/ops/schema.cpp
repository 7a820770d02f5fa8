#include "quillet/ops/schema.h"

#include <algorithm>
#include <utility>

#include "quillet/model/jobs.h"
#include "quillet/ops/grid.h"

namespace quillet::ops {

using model::Backend;
using model::Msg;

void load_schema(App& app) {
  app.schema_loading = true;
  app.jobs.run([id = *app.current, generation = ++app.schema_generation](Backend& backend) -> Msg {
    auto schema = backend.schema(id);
    // A server that didn't answer for the schema isn't asked again.
    auto facts = schema ? backend.facts(id) : model::ConnectionFacts{};
    return model::msg::Schema{std::move(schema), generation, std::move(facts)};
  });
}

void apply(App& app, model::msg::Schema schema) {
  if (schema.generation != app.schema_generation) return;
  app.schema_loading = false;
  if (!schema.result) {
    app.schema_error = schema.result.error();
    return;
  }
  app.schema = *std::move(schema.result);
  app.schema_error.reset();
  app.read_only = schema.facts.read_only;
  // The store has it too, for the next run; this copy goes into the record when it is saved.
  ConnectionConfig* connection = app.connection(*app.current);
  if (schema.facts.server_kind && connection) connection->server_kind = schema.facts.server_kind;
  if (app.open_table_info()) return browse(app);

  close_table(app);
  const auto first = std::ranges::find(app.schema->tables(), TableKind::Table, &TableInfo::kind);
  if (first == app.schema->tables().end()) return;
  // Nobody asked for this table, so it doesn't take the developer away from another view.
  app.grid.open_table = first->id;
  browse(app);
}

}  // namespace quillet::ops
