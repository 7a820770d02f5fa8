// What the developer allows agents to do on one connection.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quillet_data/dialect.h"

namespace quillet_policy::model {

// The rules speak of databases in the words that the core shares.
using quillet_data::Dialect;
using quillet_data::DialectSettings;
using quillet_data::mysql_settings;
using quillet_data::stored_name;
using quillet_data::TableId;

/// Connection-wide access, from least to most.
enum class AgentAccess : std::uint8_t { Off, ReadOnly, AskForWrites, ReadWrite };

/// Access to one table, from least to most.
enum class TableAccess : std::uint8_t { Hidden, ReadOnly, AskForWrites, ReadWrite };

enum class MaskStyle : std::uint8_t { Redact, Last4, Hash };

/// The hash that the hash mask shows 32 bits of. It is keyed, and only the store holds the key,
/// so that a guessed value can't be confirmed from its mask, while equal values hash alike.
class MaskHasher {
 public:
  virtual ~MaskHasher() = default;
  virtual std::uint32_t hash(std::string_view text) const = 0;
};

/// The text an agent sees in place of a masked cell's `text`: for the hash mask, "h:" and eight
/// hex digits of `hasher`'s hash. Without a hasher, which only examples of the masks lack, the hash
/// mask gives its form alone, "h:" and eight "x".
std::string apply_mask(MaskStyle style, std::string_view text, const MaskHasher* hasher);

/// Access to one column. Only a masked column has a mask style.
class ColumnAccess {
 public:
  enum class Kind : std::uint8_t { Visible, ReadOnly, Masked, Hidden };

  constexpr ColumnAccess() = default;
  static constexpr ColumnAccess visible() { return {}; }
  static constexpr ColumnAccess read_only() { return {Kind::ReadOnly, std::nullopt}; }
  static constexpr ColumnAccess masked(MaskStyle style) { return {Kind::Masked, style}; }
  static constexpr ColumnAccess hidden() { return {Kind::Hidden, std::nullopt}; }

  constexpr Kind kind() const { return kind_; }
  constexpr std::optional<MaskStyle> mask() const { return mask_; }
  constexpr bool is_hidden() const { return kind_ == Kind::Hidden; }
  constexpr bool is_masked() const { return kind_ == Kind::Masked; }
  constexpr bool is_writable() const { return kind_ == Kind::Visible; }
  /// Hidden or masked: an agent never learns what the column holds, so nothing it is told may
  /// depend on those values.
  constexpr bool conceals_values() const { return is_hidden() || is_masked(); }

  bool operator==(const ColumnAccess&) const = default;

 private:
  constexpr ColumnAccess(Kind kind, std::optional<MaskStyle> mask) : kind_(kind), mask_(mask) {}

  Kind kind_ = Kind::Visible;
  std::optional<MaskStyle> mask_;
};

struct TableRule {
  TableId table;
  /// Unset: the policy's `default_table` applies.
  std::optional<TableAccess> access = {};
  /// A column without an entry is visible.
  std::map<std::string, ColumnAccess, std::less<>> columns = {};

  ColumnAccess column_access(std::string_view column) const;
  /// Some column is hidden or masked.
  bool conceals_columns() const;
  /// Some column is hidden, masked or read-only: agents may not write all of the table.
  bool protects_columns() const;

  bool operator==(const TableRule&) const = default;
};

struct Policy {
  AgentAccess access = AgentAccess::Off;
  TableAccess default_table = TableAccess::ReadWrite;
  bool allow_ddl = false;
  std::uint32_t max_rows = 500;
  /// 0 means no limit.
  std::uint32_t statement_timeout_ms = 15000;
  std::vector<TableRule> tables = {};
  std::vector<std::string> extra_functions = {};

  /// The table's rule, or null. This scans the rules, so look it up once per table, not per column.
  const TableRule* rule(const TableId& table) const;
  /// The table's rule, appended first if there is none.
  TableRule& rule_mut(const TableId& table);

  /// The lower of the connection's level (off counts as hidden) and the table's own.
  TableAccess table_access(const TableId& table) const;
  /// The same for a table whose rule (or lack of one) is already at hand.
  TableAccess table_access_under(const TableRule* rule) const;
  /// The column's own rule; it says nothing about whether its table is visible.
  ColumnAccess column_access(const TableId& table, std::string_view column) const;
  /// The column's values are kept from agents: its table is hidden, or it is hidden or masked.
  bool conceals_values(const TableId& table, std::string_view column) const;
  /// Some rule masks a column.
  bool masks_columns() const;
  /// Some rule hides or masks a column: only then can the order in which an engine meets rows
  /// follow what agents can't see, and the guard settles it.
  bool conceals_columns() const;

  bool operator==(const Policy&) const = default;
};

// The words that stored files and agents know each value by.
std::string_view stored_name(AgentAccess access);
std::string_view stored_name(TableAccess access);
std::string_view stored_name(ColumnAccess::Kind kind);
std::string_view stored_name(MaskStyle style);

/// The stored form of a policy.
nlohmann::ordered_json policy_to_json(const Policy& policy);
/// Missing keys take their defaults. An unknown access word or a value of the wrong type is an
/// error, never a guess.
std::expected<Policy, std::string> policy_from_json(const nlohmann::ordered_json& json);

}  // namespace quillet_policy::model
