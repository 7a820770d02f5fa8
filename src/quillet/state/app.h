#pragma once

#include <map>
#include <set>

#include "quillet/model/jobs.h"
#include "quillet/state/agents.h"
#include "quillet/state/clock.h"
#include "quillet/state/conn_form.h"
#include "quillet/state/data.h"
#include "weft_kit/shell/pane.h"

namespace quillet::state {

/// The first four are the tabs of a connection.
enum class View : std::uint8_t { Data, Structure, Sql, Access, Activity, Agents };

struct Toast {
  enum class Kind : std::uint8_t { Neutral, Success, Error };

  std::uint64_t id;
  Kind kind;
  std::string text;
  std::optional<std::string> detail;
  /// Set by the first poll that sees the toast.
  std::optional<double> expires;
};

/// Everything the window shows. It belongs to the main thread; `quillet/ops` changes it, and views
/// read it. Times are seconds on the window's clock.
struct App {
  /// `jobs` carries the backend's calls for it, and outlives it.
  App(model::Jobs& runner, bool is_demo, Clock start_clock = Clock())
      : jobs(runner), demo(is_demo), clock(start_clock) {}

  /// Null where there is none.
  const ConnectionConfig* connection(ConnectionId id) const;
  ConnectionConfig* connection(ConnectionId id);
  const ConnectionConfig* current_connection() const {
    return current ? connection(*current) : nullptr;
  }
  const TableInfo* open_table_info() const;

  /// Keeps the newest three.
  void toast(Toast::Kind kind, std::string text, std::optional<std::string> detail = {});

  model::Jobs& jobs;
  bool demo;
  Clock clock;

  /// Why the store couldn't be opened at start; the window then holds nothing else.
  std::optional<std::string> store_failure;
  std::vector<ConnectionConfig> connections;
  bool connections_loaded = false;
  std::map<ConnectionId, UnsavedPolicy> unsaved_policies;
  /// Added in this run, and still inviting the developer to set up agent access.
  std::set<ConnectionId> nudges;

  std::optional<ConnectionId> current;
  std::optional<SchemaInfo> schema;
  std::optional<std::string> schema_error;
  std::uint64_t schema_generation = 0;
  bool schema_loading = false;
  /// The current connection's database can only be read from here, as a read-only SQLite file.
  bool read_only = false;

  View view = View::Data;
  weft_kit::shell::PaneState sidebar = weft_kit::shell::PaneState(248).range(200, 420);
  weft_kit::shell::PaneState approvals_pane = weft_kit::shell::PaneState(392).range(320, 560);
  TextEdit table_filter;
  bool tables_collapsed = false;
  bool views_collapsed = false;
  /// The key of the one select whose menu is open.
  std::optional<std::string> open_select;

  Grid grid;
  /// The number of writes the grid has asked for, across tables and connections.
  std::uint64_t writes_sent = 0;
  InsertForm insert;
  bool delete_confirm = false;
  TableState structure_table{"structure"};
  TableState structure_indexes{"structure-indexes"};
  SqlTab sql;
  ConnForm form;

  Access access;
  Agents agents;
  Activity activity;
  Approvals approvals;

  std::vector<Toast> toasts;
  std::uint64_t toast_seq = 0;
  model::Generations generations_seen;
};

}  // namespace quillet::state

namespace quillet {
using state::App;
}
