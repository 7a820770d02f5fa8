// What an agent is told of a failure. The audit log keeps the full text for the developer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillet_core/error.h"
#include "quillet_policy/schema.h"
#include "quillet_policy/verdict.h"

namespace quillet_mcp::sanitize {

/// Names, lower-case as `base::utf8::to_lower` makes them, and what finds them in a text in one
/// pass however many they are: an agent chooses how long an error's text is, and how often it
/// asks, so a search that read the text once for each name would let one agent keep the server
/// busy. Made once for each snapshot and set of rules, with what agents see of them.
class HiddenNames {
 public:
  HiddenNames() = default;
  explicit HiddenNames(std::vector<std::string> names);

  const std::vector<std::string>& names() const { return names_; }
  bool empty() const { return names_.empty(); }

  /// Whether any of the names is part of `lowered`, byte for byte.
  bool any_in(std::string_view lowered) const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  /// A prefix of some name. Its children lie in `edges_`, sorted by byte.
  struct Node {
    std::uint32_t first_edge = 0;
    std::uint32_t edge_count = 0;
    /// The longest proper suffix of this prefix that is a prefix of some name too.
    std::uint32_t fallback = 0;
    /// Some name ends where this prefix does: the prefix itself, or one of its suffixes.
    bool ends_name = false;
  };
  struct Edge {
    unsigned char byte;
    std::uint32_t to;
  };

  std::uint32_t child(std::uint32_t node, unsigned char byte) const;
  /// Where reading `byte` after the prefix `node` leads.
  std::uint32_t next(std::uint32_t node, unsigned char byte) const;

  std::vector<std::string> names_;
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  /// The root's children by byte, without a search: the step that most bytes of a text take.
  std::array<std::uint32_t, 256> from_root_{};
};

/// The names of hidden tables and columns: lower-case, sorted, each once.
HiddenNames hidden_identifiers(const quillet_data::SchemaInfo& schema,
                               const quillet_policy::model::Policy& policy);

/// Whether `text`, lowered, holds any of the names.
bool mentions_any(std::string_view text, const HiddenNames& hidden);

/// How much of the database's own words an agent may read.
enum class Words : std::uint8_t {
  /// All of them, unless they name something hidden.
  All,
  /// What the database quotes, and its numbers, become "…": each may be a value that the agent
  /// computed, such as a guessed name, which no search for hidden names may be allowed to confirm.
  /// The rest passes unless it names something hidden.
  Unquoted,
  /// None: only the error's code and class.
  None,
};

/// For a plan that failed under `policy`. Where nothing is hidden or masked, all words pass. A
/// write may reach protected values in ways that the rules can't see (views, triggers, cascades,
/// constraints) and the database's words can then carry them, quoted or not, or their lengths: none
/// pass. A read computes only on what the agent may see, so its words pass unquoted; but where
/// agents may change the schema while something is hidden, none pass, since the names of the
/// agent's own objects, unquoted, could hold a guessed hidden name.
Words words_for(const quillet_policy::verdict::Plan& plan,
                const quillet_policy::model::Policy& policy, const HiddenNames& hidden);

/// Which error a statement ends with, where several of its rows would fail.
enum class RowErrors : std::uint8_t {
  /// Each error keeps its code, and its words as far as `Words` lets them.
  Own,
  /// The first row that fails gives it, and the engine reaches the rows of a table with hidden or
  /// masked columns in an order that those values can decide: every error that a row's values can
  /// raise is told in one message, without its code or words. On PostgreSQL that is every error
  /// that came while the statement ran, whatever its code.
  Alike,
};

/// `Alike` where the plan reads or writes a table whose rules hide or mask a column, or reads a
/// view that may read one.
RowErrors row_errors_for(const quillet_policy::verdict::Plan& plan,
                         const quillet_policy::model::Policy& policy);

/// A column's default as describe_table shows it. A masked column's default is a value of that
/// column, the one of every row that took it: what it quotes and its numbers are "…" whatever they
/// hold, as in a read's error. Where agents may change the schema, the default may be one that an
/// agent wrote, such as a guessed name in quotes, or its own table's name: while a rule hides
/// something, there no default is shown ("(not shown)"), and elsewhere a default that names
/// something hidden is not shown either.
std::string column_default(std::string_view text, const HiddenNames& hidden,
                           bool agents_change_schema, bool masked);

/// The database's own words, as far as `words` lets them pass. Otherwise the agent gets the
/// error's code and class.
std::string agent_message(const quillet_core::Error& error, const HiddenNames& hidden = {},
                          Words words = Words::All, RowErrors rows = RowErrors::Own);

}  // namespace quillet_mcp::sanitize
