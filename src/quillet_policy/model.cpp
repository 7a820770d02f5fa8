// The rules' questions about one connection (the access that applies to a table or column, the
// ceiling that the connection's access sets) and the masks as agents see them.
#include "quillet_policy/model.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"

namespace quillet_policy::model {
namespace {

// Steps back from the end one character at a time, so the cut falls between UTF-8 characters. For
// "12345" `start` ends at 1 and "2345" is shown after the bullets; "1234" and an empty text both
// end at 0 and show bullets alone.
std::string last_four(std::string_view text) {
  std::size_t start = text.size();
  for (int taken = 0; taken < 4 && start > 0; ++taken) {
    start = base::utf8::decode_before(text, start).offset;
  }
  // Four characters or fewer would be shown whole.
  return start == 0 ? "••••" : fmt::format("•••••{}", text.substr(start));
}

// Indexed by the enumerator's value, so the entries must keep the order of `AgentAccess`: Off
// gives Hidden, AskForWrites gives AskForWrites.
TableAccess ceiling_of(AgentAccess access) {
  constexpr std::array ceilings{TableAccess::Hidden, TableAccess::ReadOnly,
                                TableAccess::AskForWrites, TableAccess::ReadWrite};
  return ceilings[std::to_underlying(access)];
}

}  // namespace

std::string apply_mask(MaskStyle style, std::string_view text, const MaskHasher* hasher) {
  switch (style) {
    case MaskStyle::Last4: return last_four(text);
    case MaskStyle::Hash:
      // Padded with zeros to eight digits, so a hash of 0x2a shows as "h:0000002a".
      return hasher ? fmt::format("h:{:08x}", hasher->hash(text)) : "h:xxxxxxxx";
    case MaskStyle::Redact: break;
  }
  // The same for any text, so not even its length shows.
  return "••••••";
}

ColumnAccess TableRule::column_access(std::string_view column) const {
  // The map's `std::less<>` lets a `string_view` be looked up without building a string.
  const auto entry = columns.find(column);
  return entry == columns.end() ? ColumnAccess::visible() : entry->second;
}

bool TableRule::conceals_columns() const {
  return std::ranges::any_of(columns,
                             [](const auto& entry) { return entry.second.conceals_values(); });
}

// Wider than `conceals_columns`: a read-only column counts here too, though agents see its values.
bool TableRule::protects_columns() const {
  return std::ranges::any_of(columns,
                             [](const auto& entry) { return !entry.second.is_writable(); });
}

// Both parts must be equal, so an id without a schema doesn't match a rule that has one. The
// pointer is into `tables` and lasts only until that vector changes.
const TableRule* Policy::rule(const TableId& table) const {
  const auto found = std::ranges::find_if(tables, [&](const TableRule& candidate) {
    return candidate.table.name == table.name && candidate.table.schema == table.schema;
  });
  return found == tables.end() ? nullptr : &*found;
}

TableRule& Policy::rule_mut(const TableId& table) {
  const auto found = std::ranges::find(tables, table, &TableRule::table);
  // The new rule sets no access and no columns, so it changes no answer until the caller fills it
  // in. Appending may move the other rules, which invalidates pointers from `rule` and earlier
  // references.
  return found == tables.end() ? tables.emplace_back(TableRule{.table = table}) : *found;
}

TableAccess Policy::table_access(const TableId& table) const {
  return table_access_under(rule(table));
}

TableAccess Policy::table_access_under(const TableRule* rule) const {
  const TableAccess own = rule ? rule->access.value_or(default_table) : default_table;
  // `std::min` compares enumerators, so `TableAccess` must stay ordered from least to most. A
  // ReadWrite table under an AskForWrites connection gives AskForWrites, and under Off any table
  // is Hidden.
  return std::min(own, ceiling_of(access));
}

ColumnAccess Policy::column_access(const TableId& table, std::string_view column) const {
  const TableRule* found = rule(table);
  return found ? found->column_access(column) : ColumnAccess::visible();
}

bool Policy::conceals_values(const TableId& table, std::string_view column) const {
  const TableRule* found = rule(table);
  // Tested first and without needing a rule, since a hidden default or a connection that is off
  // conceals every column.
  return table_access_under(found) == TableAccess::Hidden ||
         (found && found->column_access(column).conceals_values());
}

bool Policy::conceals_columns() const {
  return std::ranges::any_of(tables, [](const TableRule& rule) { return rule.conceals_columns(); });
}

bool Policy::masks_columns() const {
  return std::ranges::any_of(tables, [](const TableRule& rule) {
    return std::ranges::any_of(rule.columns,
                               [](const auto& entry) { return entry.second.is_masked(); });
  });
}

std::string_view stored_name(AgentAccess access) {
  // Words are picked by position here and in the overloads below, so a new enumerator needs its
  // word at the same place.
  constexpr std::array names{"off", "read_only", "ask_for_writes", "read_write"};
  return names[std::to_underlying(access)];
}

std::string_view stored_name(TableAccess access) {
  constexpr std::array names{"hidden", "read_only", "ask_for_writes", "read_write"};
  return names[std::to_underlying(access)];
}

std::string_view stored_name(ColumnAccess::Kind kind) {
  constexpr std::array names{"visible", "read_only", "masked", "hidden"};
  return names[std::to_underlying(kind)];
}

std::string_view stored_name(MaskStyle style) {
  constexpr std::array names{"redact", "last4", "hash"};
  return names[std::to_underlying(style)];
}

}  // namespace quillet_policy::model
