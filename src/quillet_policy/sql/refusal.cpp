// The denials that end a check, thrown as verdicts for `check` to catch, and the syntax error
// that names the line and column where the text stopped making sense.
#include "quillet_policy/sql/refusal.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/utf8.h"
#include "quillet_policy/verdict.h"

namespace quillet_policy::sql {

void refuse(std::string reason, std::optional<std::string> hint) {
  throw verdict::Denial{std::move(reason), std::move(hint)};
}

void refuse_unknown(std::string reason, std::optional<std::string> hint) {
  throw verdict::Denial{std::move(reason), std::move(hint), true};
}

void refuse_syntax(std::string_view text, std::size_t offset, std::string_view problem) {
  const std::string_view before = text.substr(0, offset);
  const auto line = std::ranges::count(before, '\n') + 1;
  const auto column = base::utf8::count(before.substr(before.rfind('\n') + 1)) + 1;
  refuse(fmt::format("syntax error at line {}, column {}: {}", line, column, problem),
         "Check the statement against the connection's dialect. Syntax that Quillet can't check is "
         "refused too; say it with plainer SQL.");
}

void refuse_as_too_complex() {
  refuse("the SQL is too large or too deeply nested to check",
         "Split it into smaller statements and send them one call at a time.");
}

}  // namespace quillet_policy::sql
