// The state of the Access, Agents and Activity views.
#pragma once

#include <map>
#include <set>

#include "quillet/state/types.h"
#include "weft/events/live.h"

namespace quillet::state {

/// The age that a view tells of each thing, by the thing's id, as a text that the ticks change
/// without a new view.
using AgeTexts = std::map<base::Uuid, weft::live::LiveText>;

struct Access {
  TextEdit max_rows_edit{"500"};
  TextEdit timeout_edit{"15"};  ///< In seconds.
  /// Which of the two had the focus at the last poll: leaving either, for the other too, commits.
  enum class LimitField : std::uint8_t { None, Rows, Timeout };
  LimitField focused_limit = LimitField::None;
  /// When the limits were saved, while the note about it shows.
  std::optional<double> saved_flash;
  /// Why a limit was not saved.
  std::optional<std::string> limits_error;
  /// How the current connection's last policy save ended; none while one is under way.
  std::optional<Result<>> save_result;
  /// By `TableId::display`.
  std::set<std::string> expanded_tables;
};

/// A connection whose shown policy is ahead of the store's.
struct UnsavedPolicy {
  Policy in_force;
  int saves_under_way = 0;
};

/// Ways to hand a new token to an agent that reaches our server.
struct ClientSnippets {
  std::string command;  ///< For Claude Code.
  std::string json;     ///< An .mcp.json.
};

struct Agents {
  model::McpStatus mcp_status;
  /// Why the server refuses every agent, though it runs.
  std::optional<std::string> token_check_failure;
  /// Who waits for the keyring, which may be showing its unlock prompt, on an agent's behalf.
  std::vector<std::string> keyring_asks;
  std::vector<AgentToken> tokens;
  TextEdit token_name;
  /// The token that was just made, which is shown this once.
  std::optional<model::CreatedToken> created;
  /// For `created`, while our server listens.
  std::optional<ClientSnippets> snippets;
  /// The key of the copy button that was pressed last.
  std::optional<std::string> copied;
  bool show_json = false;
  /// "Created 5m ago", by token.
  AgeTexts ages;
};

/// The writes that wait for the developer's answer, in the pane beside every view.
struct Approvals {
  std::vector<ApprovalRequest> requests;
  /// Some list of them has arrived.
  bool seen = false;
  /// Those whose statements are shown in full.
  std::set<base::Uuid> expanded;
  /// Decided here, though a list that was already on its way may still hold them.
  std::set<base::Uuid> answered;
  /// Those whose cards have just arrived or moved, and until when they can't be answered: a press
  /// that lands on one was aimed at whatever was there before.
  std::map<base::Uuid, double> settling;
  /// "5m ago", by request.
  AgeTexts ages;
  /// When this window last changed each connection's access rules, by the calendar's clock.
  std::map<ConnectionId, base::UtcTime> rules_changed;
  /// What the cards say of `rules_changed`, which catches up only while the pointer is away from
  /// the pane, since a card that says more moves the buttons below it.
  std::map<ConnectionId, base::UtcTime> rules_changed_shown;
  bool pointer_in_pane = false;
  /// When the pointer last moved over the pane, on the window's clock.
  double pointer_moved_at = -1e9;
};

enum class OutcomeFilter : std::uint8_t { All, Ran, Blocked, Failed };

struct Activity {
  /// Newest first.
  std::vector<AuditEntry> entries;
  bool loading = false;
  /// The indexes of the entries that pass the filters, and their ids.
  std::vector<std::size_t> matches;
  std::vector<std::string> row_keys;
  TableState table_state{"activity"};
  std::optional<std::string> connection_filter;  ///< By name.
  std::optional<std::string> agent_filter;
  OutcomeFilter outcome_filter = OutcomeFilter::All;
  /// Why the log can't be written, while it can't; agents' calls don't run meanwhile.
  std::optional<std::string> unwritable;
  /// What someone else did to the log, which the agent server has mended.
  std::optional<std::string> tampered;
  /// A load has come in, so that the next can tell the calls recorded since.
  bool loaded = false;
};

}  // namespace quillet::state
