// Groupings by values that PostgreSQL can tell equal but not sort. It keeps their groups in a hash
// table whatever it is told, sized to its estimate of a table's rows, so they would come in an
// order that the lengths of hidden values steer.
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "base/number.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {
namespace {

// The type that a cast names, where it is one that PostgreSQL can't sort; empty otherwise. The
// types that SQL spells with its own words all sort.
std::string unsorted_cast_type(const sql::TypeName& type) {
  if (!type.built_in.empty()) return {};
  std::string name(type.custom.name);
  for (char& c : name) c = base::ascii::to_lower(c);
  return sorts_on_postgres(name) ? std::string() : name;
}

// What names a value that PostgreSQL can't sort, as the agent may read it, and the value's type:
// an output's table column or cast.
struct Unsorted {
  std::string what;
  std::string type;
};

std::optional<Unsorted> unsorted_output(const Output& output) {
  if (output.origin && !sorts_on_postgres(output.origin->data_type))
    return Unsorted{fmt::format("column {}", base::debug_quoted(output.origin->name)),
                    output.origin->data_type};
  if (output.cast) {
    if (std::string type = unsorted_cast_type(*output.cast); !type.empty())
      return Unsorted{"a value cast to " + type, type};
  }
  return std::nullopt;
}

// A key of the select bound in `scope`: one of its relations' columns, an output named by its
// alias or position, or a cast.
std::optional<Unsorted> unsorted_key(const Scope& scope, const sql::Expr* key) {
  key = sql::without_parentheses(const_cast<sql::Expr*>(key));
  if (const auto* phrase = key->as<sql::Phrase>()) {
    const bool lists_keys =
        phrase->form == sql::Phrase::Form::Row || phrase->form == sql::Phrase::Form::Grouping;
    for (const sql::Phrase::Piece& piece : phrase->pieces) {
      if (const auto* type = std::get_if<sql::TypeName*>(&piece);
          type && phrase->form == sql::Phrase::Form::Cast) {
        if (std::string name = unsorted_cast_type(**type); !name.empty())
          return Unsorted{"a value cast to " + name, name};
      }
      const auto* operand = std::get_if<sql::Expr*>(&piece);
      if (!operand || !lists_keys) continue;
      if (auto unsorted = unsorted_key(scope, *operand)) return unsorted;
    }
    return std::nullopt;
  }
  if (const auto* literal = key->as<sql::Literal>()) {
    const std::optional<std::size_t> position = literal->kind == sql::Literal::Kind::Number
                                                    ? base::parse_number<std::size_t>(literal->text)
                                                    : std::nullopt;
    if (!position || *position == 0 || *position > scope.outputs.size()) return std::nullopt;
    return unsorted_output(scope.outputs[*position - 1]);
  }
  const auto* column = key->as<sql::ColumnRef>();
  if (!column) return std::nullopt;
  if (const Relation* relation = scope.relations.printed_as(column->table.name)) {
    for (const Column& own : relation->columns) {
      if (own.stand_in || own.printed != column->name) continue;
      return own.origin ? unsorted_output(Output{.origin = own.origin}) : std::nullopt;
    }
    return std::nullopt;
  }
  for (const Output& output : scope.outputs) {
    if (column->table.name.empty() && output.printed == column->name)
      return unsorted_output(output);
  }
  return std::nullopt;
}

[[noreturn]] void refuse_unsorted(const Unsorted& unsorted, std::string_view use) {
  sql::refuse(fmt::format("{} is of type {}, which this database can {} only in an order that the "
                          "agent may not see",
                          unsorted.what, unsorted.type, use),
              "Use its text instead, as in value::text.");
}

}  // namespace

void refuse_unsorted_keys(Context& context, const sql::Select& select, const Scope& scope) {
  if (!context.is_postgres() || !context.settles_order) return;
  context.spend(select.group_by.size() + select.distinct_on.size() + scope.outputs.size());
  for (const sql::Expr* key : select.group_by) {
    if (auto unsorted = unsorted_key(scope, key)) refuse_unsorted(*unsorted, "group by");
  }
  for (const sql::Expr* key : select.distinct_on) {
    if (auto unsorted = unsorted_key(scope, key)) refuse_unsorted(*unsorted, "tell apart");
  }
  if (!select.distinct) return;
  for (const Output& output : scope.outputs) {
    if (auto unsorted = unsorted_output(output)) refuse_unsorted(*unsorted, "tell apart");
  }
}

void refuse_unsorted_merge(Context& context, const Output& output, sql::Word set_operator) {
  if (!context.is_postgres() || !context.settles_order || set_operator == "UNION ALL") return;
  if (auto unsorted = unsorted_output(output))
    refuse_unsorted(*unsorted, fmt::format("merge in {}", set_operator.text()));
}

void refuse_unsorted_arguments(Context& context, const sql::Call& call, const Scope& scope) {
  if (!context.is_postgres() || !context.settles_order || !call.arguments.has_word(0, "DISTINCT"))
    return;
  context.spend(call.arguments.pieces.size());
  for (const sql::Phrase::Piece& piece : call.arguments.pieces) {
    const auto* argument = std::get_if<sql::Expr*>(&piece);
    if (!argument) continue;
    if (auto unsorted = unsorted_key(scope, *argument)) refuse_unsorted(*unsorted, "tell apart");
  }
}

}  // namespace quillet_policy::analyze
