// The context's bookkeeping: the steps a check may spend, and the effects that binding a table
// read, written, asked for or concealed adds to what a statement touches.
#include "quillet_policy/analyze/context.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {
namespace {

// Charged as the list that it is looked for in, which is a whole statement's at the top.
template <class T>
void add_all(Context& context, std::vector<T>& list, std::vector<T>&& more, bool charges) {
  if (list.empty()) {
    list = std::move(more);
    return;
  }
  for (T& value : more) {
    if (charges) context.spend(list.size());
    if (std::ranges::find(list, value) == list.end()) list.push_back(std::move(value));
  }
}

}  // namespace

void Effects::merge_touched(Context& context, Touched&& more) {
  if (!touched) {
    touched = std::make_unique<Touched>(std::move(more));
    return;
  }
  add_all(context, touched->read, std::move(more.read), true);
  add_all(context, touched->written, std::move(more.written), true);
  add_all(context, touched->asking, std::move(more.asking), false);
}

Effects read_of(const Table& table) {
  return {.least_read_access = table.access,
          .touched = std::make_unique<Touched>(Touched{.read = {table.info->id}})};
}

Effects write_of(Context& context, const Table& table, verdict::StatementKind kind) {
  std::string name = context.catalog.display_name(table.info->id);
  if (table.access < model::TableAccess::AskForWrites) {
    sql::refuse(fmt::format("table {} is read-only", base::debug_quoted(name)),
                "You can SELECT from it. Ask the developer if it needs changing.");
  }
  Touched touched{.written = {table.info->id}};
  if (table.access == model::TableAccess::AskForWrites) touched.asking.push_back(std::move(name));
  return {.kind = kind, .touched = std::make_unique<Touched>(std::move(touched))};
}

Effects approval_of(std::string name) {
  return {.touched = std::make_unique<Touched>(Touched{.asking = {std::move(name)}})};
}

Effects concealed_name(sql::Name name) {
  return {.conceals_boolean_name = base::ascii::equal_ignoring_case(name, "true") ||
                                   base::ascii::equal_ignoring_case(name, "false")};
}

}  // namespace quillet_policy::analyze
