#include "quillet_policy/analyze/context.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/ascii.h"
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

// Work is charged as the statement's whole recording sees it, however many are open.
void Context::note_read(const Table& table) {
  if (!recordings_.empty()) spend(recordings_.front()->read.size());
  record([&](Effects& effects) {
    add_once(effects.read, table.info->id);
    effects.least_read_access = std::min(effects.least_read_access, table.access);
  });
}

void Context::note_write(const Table& table, verdict::StatementKind kind) {
  const std::string name = catalog.display_name(table.info->id);
  if (table.access < model::TableAccess::AskForWrites) {
    sql::refuse(fmt::format("table {} is read-only", base::debug_quoted(name)),
                "You can SELECT from it. Ask the developer if it needs changing.");
  }
  if (table.access == model::TableAccess::AskForWrites) note_approval(name);
  if (!recordings_.empty()) spend(recordings_.front()->written.size());
  record([&](Effects& effects) {
    add_once(effects.written, table.info->id);
    if (effects.kind == verdict::StatementKind::Read) effects.kind = kind;
  });
}

void Context::note_approval(std::string name) {
  record([&](Effects& effects) { add_once(effects.asking, name); });
}

void Context::note_schema_change() {
  record([](Effects& effects) { effects.kind = verdict::StatementKind::SchemaChange; });
}

void Context::note_read_only_column_read() {
  record([](Effects& effects) { effects.reads_read_only_column = true; });
}

void Context::note_clock_per_row() {
  record([](Effects& effects) { effects.reads_clock_per_row = true; });
}

void Context::note_boolean_literal() {
  record([](Effects& effects) { effects.uses_boolean = true; });
}

void Context::note_concealed_name(sql::Name name) {
  if (!base::ascii::equal_ignoring_case(name, "true") &&
      !base::ascii::equal_ignoring_case(name, "false")) {
    return;
  }
  record([](Effects& effects) { effects.conceals_boolean_name = true; });
}

}  // namespace quillet_policy::analyze
