// What the policy check answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillet_policy/model.h"

namespace quillet_policy::verdict {

/// What a statement does, wherever in it the write is nested.
enum class StatementKind : std::uint8_t { Read, Insert, Update, Delete, SchemaChange };

/// A result column whose cells must be masked before an agent sees them.
struct OutputMask {
  /// Position in the result, from 0.
  std::size_t column = 0;
  model::MaskStyle style = model::MaskStyle::Redact;

  bool operator==(const OutputMask&) const = default;
};

struct PlannedStatement {
  /// Exactly one statement, as the analyzer printed it.
  std::string sql;
  StatementKind kind = StatementKind::Read;
  std::vector<OutputMask> masks = {};
  /// Each table once, in the order the analyzer met them.
  std::vector<model::TableId> tables_read = {};
  std::vector<model::TableId> tables_written = {};
  /// Its rows come in an order that no key of the statement settles, such as those of RETURNING
  /// after UPDATE or DELETE. They are sorted once masked, by what the agent sees of them.
  bool sorts_rows = false;
  /// It reads a view where the rules hide or mask something. The view may read a table with
  /// hidden or masked columns in the order its rows lie, so the first of its rows to fail would
  /// tell that order by which error it raises.
  bool reads_view = false;
  /// Statements that run just before it, each locking a table that it writes against others'
  /// writes until the call ends, so that no row changes between its reading and its writing.
  std::vector<std::string> locks = {};
  /// Statements that run just before it and just after, such as settings that hold for it alone.
  std::vector<std::string> before = {};
  std::vector<std::string> after = {};

  bool operator==(const PlannedStatement&) const = default;
};

/// The checked statements of one agent call. They run in order, in one transaction.
struct Plan {
  std::vector<PlannedStatement> statements;
  /// Set when no statement writes.
  bool read_only = false;
  /// The call names a table whose rules hide or mask a column, or a view, so the engine's order
  /// among rows that its statements leave tied must be the same in every session. A call that names
  /// neither runs in a session as the developer's would.
  bool settles_order = false;

  /// Some statement shows a column under the hash mask, which needs the store's key.
  bool hashes() const {
    for (const PlannedStatement& statement : statements) {
      for (const OutputMask& mask : statement.masks) {
        if (mask.style == model::MaskStyle::Hash) return true;
      }
    }
    return false;
  }

  bool operator==(const Plan&) const = default;
};

/// Run the plan at once.
struct Allow {
  Plan plan;
};

/// Run the plan only if the developer approves.
struct AskFirst {
  Plan plan;
  /// The names of the tables whose rules ask for approval, each once.
  std::vector<std::string> tables;
};

/// Run nothing. The agent reads both texts, so neither may reveal that a hidden thing exists.
struct Denial {
  std::string reason;
  /// What the agent can do instead.
  std::optional<std::string> hint = {};
  /// The statement names a table, view, column or index that the snapshot lacks, or hides, in the
  /// same words: one that was made since would be found in a newer snapshot.
  bool names_unknown = false;

  bool operator==(const Denial&) const = default;
};

using Verdict = std::variant<Allow, AskFirst, Denial>;

}  // namespace quillet_policy::verdict
