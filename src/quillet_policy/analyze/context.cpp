#include "quillet_policy/analyze/context.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/debug_quoted.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {
namespace {

template <class T>
void add_once(std::vector<T>& list, const T& value) {
  if (std::ranges::find(list, value) == list.end()) list.push_back(value);
}

}  // namespace

void Context::spend(std::size_t steps) {
  if (steps > steps_left_) sql::refuse_as_too_complex();
  steps_left_ -= steps;
}

void Context::note_read(const Table& table) {
  spend(effects.read.size());
  add_once(effects.read, table.info->id);
  effects.least_read_access = std::min(effects.least_read_access, table.access);
}

void Context::note_write(const Table& table, verdict::StatementKind kind) {
  const std::string name = catalog.display_name(table.info->id);
  if (table.access < model::TableAccess::AskForWrites) {
    sql::refuse(fmt::format("table {} is read-only", base::debug_quoted(name)),
                "You can SELECT from it. Ask the developer if it needs changing.");
  }
  if (table.access == model::TableAccess::AskForWrites) note_approval(name);
  spend(effects.written.size());
  add_once(effects.written, table.info->id);
  if (effects.kind == verdict::StatementKind::Read) effects.kind = kind;
}

void Context::note_approval(std::string name) {
  add_once(effects.asking, name);
}

}  // namespace quillet_policy::analyze
