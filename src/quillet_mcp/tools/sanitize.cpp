#include "quillet_mcp/tools/sanitize.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "quillet_core/db/engine_error.h"

namespace quillet_mcp::sanitize {
namespace {

using namespace quillet_policy::model;
using quillet_core::Error;

/// A quotation mark of any kind, as UTF-8. An apostrophe between two letters or digits is none.
std::size_t quote_length(std::string_view text, std::size_t at) {
  constexpr std::string_view curly[] = {"“", "”", "‘", "’", "«", "»"};
  const auto alphanumeric = [&](std::size_t index) {
    return index < text.size() && base::ascii::is_alnum(text[index]);
  };
  const auto is_apostrophe = [&](std::size_t length) {
    return at > 0 && alphanumeric(at - 1) && alphanumeric(at + length);
  };
  const char c = text[at];
  if (c == '"' || c == '`') return 1;
  if (c == '\'') return is_apostrophe(1) ? 0 : 1;
  for (const std::string_view mark : curly) {
    if (text.substr(at).starts_with(mark)) {
      return mark == curly[3] && is_apostrophe(mark.size()) ? 0 : mark.size();
    }
  }
  return 0;
}

/// A word that starts with a digit becomes "…": the database writes the agent's own numbers as
/// they stand, and a hexadecimal one can spell a name.
std::string without_numbers(std::string_view text) {
  const auto is_word = [](char c) { return base::ascii::is_alnum(c) || c == '_' || c == '.'; };
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    const bool starts_word = at == 0 || !is_word(text[at - 1]);
    if (!starts_word || !base::ascii::is_digit(text[at])) {
      kept += text[at++];
      continue;
    }
    while (at < text.size() && is_word(text[at])) ++at;
    kept += "…";
  }
  return kept;
}

/// Everything from the first quotation mark to the last becomes "…", and so do numbers. Anything
/// narrower could be escaped from by a value that holds quotation marks of its own.
std::string without_values(std::string_view text) {
  std::size_t first = std::string_view::npos, first_length = 0, last = 0, last_length = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::size_t length = quote_length(text, at);
    if (length == 0) continue;
    if (first == std::string_view::npos) {
      first = at;
      first_length = length;
    }
    last = at;
    last_length = length;
    at += length - 1;
  }
  if (first == std::string_view::npos) return without_numbers(text);
  std::string kept = without_numbers(text.substr(0, first));
  kept += text.substr(first, first_length);
  kept += "…";
  if (last > first) {
    kept += text.substr(last, last_length);
    kept += without_numbers(text.substr(last + last_length));
  }
  return kept;
}

std::string database_message(const Error& error, const HiddenNames& hidden, Words words,
                             RowErrors rows) {
  // Once a statement runs, any error may be one that the first of its rows to fail raised, such
  // as a value's own grammar refused by its parser, whatever the code that it names.
  if (rows == RowErrors::Alike && error.code &&
      (error.while_running || quillet_core::db::may_come_from_row_values(*error.code))) {
    return "database error: the values of some row were refused (a data exception, a constraint, "
           "a limit or another error while the statement ran); which, and where, isn't told on "
           "tables with hidden or masked columns";
  }
  const std::string shown =
      words == Words::Unquoted ? without_values(error.message) : error.message;
  const std::string code = error.code ? error.code->text() : std::string();
  const bool withheld =
      words == Words::None || mentions_any(error.code ? shown + " [" + code + "]" : shown, hidden);
  if (!error.code) return withheld ? "database error" : fmt::format("database error: {}", shown);
  if (!withheld) return fmt::format("database error ({}): {}", code, shown);
  const auto name = quillet_core::db::class_name(*error.code);
  return name ? fmt::format("database error ({}: {})", code, *name)
              : fmt::format("database error ({})", code);
}

/// Why a server turned a new session away, where the reason concerns the server alone: the
/// agent may wait and try again. The server's own words aren't passed on, since they may name the
/// login or the database, as "too many connections for role" does; nor is any other reason, such
/// as a refused login, which speaks of the connection's details.
std::optional<std::string_view> refusal_reason(const quillet_core::EngineCode& code) {
  if (code.scheme != quillet_core::EngineCode::Scheme::SqlState) return std::nullopt;
  constexpr std::pair<std::string_view, std::string_view> reasons[] = {
      {"53300", "the server has too many connections open"},
      {"53", "the server is short of resources"},
      {"57P03", "the server isn't taking connections now"},
      // MySQL's "Too many connections".
      {"08004", "the server turned the session away"},
  };
  for (const auto& [state, reason] : reasons) {
    if (code.value.starts_with(state)) return reason;
  }
  return std::nullopt;
}

}  // namespace

HiddenNames::HiddenNames(std::vector<std::string> names) : names_(std::move(names)) {
  // The names' prefixes as a tree, each node's children in a map while it grows.
  std::vector<std::map<unsigned char, std::uint32_t>> children(1);
  for (const std::string& name : names_) {
    std::uint32_t node = 0;
    for (const char c : name) {
      const auto fresh = static_cast<std::uint32_t>(children.size());
      const auto [at, added] = children[node].try_emplace(static_cast<unsigned char>(c), fresh);
      node = at->second;
      if (added) children.emplace_back();
    }
    nodes_.resize(children.size());
    nodes_[node].ends_name = true;
  }
  nodes_.resize(children.size());
  for (std::uint32_t node = 0; node < children.size(); ++node) {
    nodes_[node].first_edge = static_cast<std::uint32_t>(edges_.size());
    nodes_[node].edge_count = static_cast<std::uint32_t>(children[node].size());
    for (const auto& [byte, to] : children[node]) edges_.push_back({byte, to});
  }
  for (const auto& [byte, to] : children[0]) from_root_[byte] = to;

  // Each node's fallback is shorter than it, so taken in order of length, from the root down, every
  // fallback is known before those of the nodes below it. A node that falls back to the end of a
  // name holds that name too.
  std::vector<std::uint32_t> by_length{0};
  for (std::size_t at = 0; at < by_length.size(); ++at) {
    const std::uint32_t parent = by_length[at];
    for (const auto& [byte, node] : children[parent]) {
      nodes_[node].fallback = parent == 0 ? 0 : next(nodes_[parent].fallback, byte);
      nodes_[node].ends_name = nodes_[node].ends_name || nodes_[nodes_[node].fallback].ends_name;
      by_length.push_back(node);
    }
  }
}

std::uint32_t HiddenNames::child(std::uint32_t node, unsigned char byte) const {
  const auto first = edges_.begin() + nodes_[node].first_edge;
  const auto last = first + nodes_[node].edge_count;
  const auto found = std::lower_bound(
      first, last, byte, [](const Edge& edge, unsigned char b) { return edge.byte < b; });
  return found != last && found->byte == byte ? found->to : kNone;
}

std::uint32_t HiddenNames::next(std::uint32_t node, unsigned char byte) const {
  while (node != 0) {
    if (const std::uint32_t to = child(node, byte); to != kNone) return to;
    node = nodes_[node].fallback;
  }
  return from_root_[byte];
}

bool HiddenNames::any_in(std::string_view lowered) const {
  if (names_.empty()) return false;
  // An empty name is in every text.
  if (nodes_[0].ends_name) return true;
  std::uint32_t node = 0;
  for (const char c : lowered) {
    node = next(node, static_cast<unsigned char>(c));
    if (nodes_[node].ends_name) return true;
  }
  return false;
}

HiddenNames hidden_identifiers(const quillet_data::SchemaInfo& schema, const Policy& policy) {
  std::vector<std::string> names;
  const auto add = [&](std::string_view name) {
    if (!name.empty()) names.push_back(base::utf8::to_lower(name));
  };
  for (const auto& table : schema.tables()) {
    if (policy.table_access(table.id) != TableAccess::Hidden) continue;
    add(table.id.name);
    add(table.id.display());
  }
  // Columns are hidden only by rules, and rules also cover what the snapshot doesn't have yet.
  for (const TableRule& rule : policy.tables) {
    if (rule.access == TableAccess::Hidden) add(rule.table.name);
    for (const auto& [column, access] : rule.columns) {
      if (access.is_hidden()) add(column);
    }
  }
  std::ranges::sort(names);
  names.erase(std::ranges::unique(names).begin(), names.end());
  return HiddenNames(std::move(names));
}

bool mentions_any(std::string_view text, const HiddenNames& hidden) {
  return !hidden.empty() && hidden.any_in(base::utf8::to_lower(text));
}

Words words_for(const quillet_policy::verdict::Plan& plan, const Policy& policy,
                const HiddenNames& hidden) {
  if (hidden.empty() && !policy.masks_columns()) return Words::All;
  const bool writes =
      !plan.read_only || std::ranges::any_of(plan.statements, [](const auto& statement) {
        return statement.kind != quillet_policy::verdict::StatementKind::Read;
      });
  // Where agents make tables and views, the database's words name them as the agent chose, and
  // PostgreSQL writes a table's row type without quotes ("operator does not exist: t = integer"):
  // words withheld for a hidden name within such a name would confirm the guess.
  const bool agents_name_objects = policy.allow_ddl && !hidden.empty();
  return writes || agents_name_objects ? Words::None : Words::Unquoted;
}

RowErrors row_errors_for(const quillet_policy::verdict::Plan& plan, const Policy& policy) {
  const auto conceals = [&](const TableId& id) {
    const TableRule* rule = policy.rule(id);
    return rule && rule->conceals_columns();
  };
  const bool touches = std::ranges::any_of(plan.statements, [&](const auto& statement) {
    return statement.reads_view || std::ranges::any_of(statement.tables_read, conceals) ||
           std::ranges::any_of(statement.tables_written, conceals);
  });
  return touches ? RowErrors::Alike : RowErrors::Own;
}

std::string column_default(std::string_view text, const HiddenNames& hidden,
                           bool agents_change_schema, bool masked) {
  constexpr const char* kNotShown = "(not shown)";
  // Where agents make tables while something is hidden, the default may be one that an agent
  // wrote, naming a table of its own that it named for a guess, unquoted, as a cast to its row
  // type does (`NULL::tab_password_hash`): withheld for the hidden name within it, it would
  // confirm the guess, and shown whatever it names, a default of the developer's could name a
  // hidden table. So no default is shown there.
  if (agents_change_schema && !hidden.empty()) return kNotShown;
  const std::string shown = masked ? without_values(text) : std::string(text);
  return mentions_any(shown, hidden) ? kNotShown : shown;
}

std::string agent_message(const Error& error, const HiddenNames& hidden, Words words,
                          RowErrors rows) {
  switch (error.kind) {
    case Error::Kind::Database: {
      std::string text = database_message(error, hidden, words, rows);
      // The database's words may be withheld, but not that a write may have been made, or the
      // agent would take it for undone and make it again.
      if (error.outcome_unknown && !text.contains(quillet_core::outcome_unknown_note)) {
        text += fmt::format("; {}", quillet_core::outcome_unknown_note);
      }
      return text;
    }
    case Error::Kind::Connection:
      if (const auto reason = error.code ? refusal_reason(*error.code) : std::nullopt) {
        return fmt::format(
            "Quillet could not connect to this database: {} ({}); the developer can check the "
            "connection in Quillet",
            *reason, error.code->text());
      }
      return "Quillet could not connect to this database; the developer can check the connection "
             "in Quillet";
    case Error::Kind::CredentialStore:
      return "Quillet could not read this connection's credentials; the developer can check the "
             "connection in Quillet";
    case Error::Kind::Timeout:
      return fmt::format(
          "the query was cancelled after {} ms (the developer's statement timeout); narrow it "
          "down or add a LIMIT",
          error.timeout_ms);
    case Error::Kind::Config:
    case Error::Kind::NotFound:
    case Error::Kind::Io: break;
  }
  return "Quillet could not run this request (internal error); the developer can see the details "
         "in the activity log";
}

}  // namespace quillet_mcp::sanitize
