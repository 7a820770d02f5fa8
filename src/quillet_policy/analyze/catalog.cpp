// The catalog as an agent knows it: finding tables by name as the engine would, in the snapshot
// without what the rules hide, and the questions the rules ask of tables and their neighbours.
#include "quillet_policy/analyze/catalog.h"

#include <algorithm>
#include <iterator>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "base/utf8.h"
#include "quillet_policy/sql/refusal.h"
#include "quillet_policy/sql/word_set.h"

namespace quillet_policy::analyze {
namespace {

using enum model::Dialect;

constexpr std::string_view sqlite_schema = "main";

// `public."Mood"[]` becomes `public.Mood`.
bool is_ascii(std::string_view name) {
  return std::ranges::none_of(name, [](char c) { return c & 0x80; });
}

// The columns that a default names, which MariaDB prints between backticks; none where the text
// doesn't end as it would, for the caller to take it as reading every column. MySQL prints the
// quotes of its strings with a backslash before them, which takes them for plain characters here.
std::optional<std::vector<std::string>> default_columns(std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < text.size();) {
    const char quote = text[at++];
    if (quote == '\\') ++at;
    if (quote != '\'' && quote != '`') continue;
    std::string name;
    for (;;) {
      if (at >= text.size()) return std::nullopt;
      const char next = text[at++];
      if (quote == '\'' && next == '\\') {
        ++at;
      } else if (next != quote) {
        name += next;
      } else if (at < text.size() && text[at] == quote) {
        name += text[at++];
      } else {
        break;
      }
    }
    if (quote == '`') names.push_back(std::move(name));
  }
  return names;
}

// What a foreign key does to the rows that refer to one that is deleted.
enum class KeyAction : std::uint8_t { Holds, Deletes, Changes };

KeyAction on_delete(const schema::IndexInfo& key) {
  const std::string definition = base::ascii::to_upper(key.definition);
  if (definition.contains("ON DELETE CASCADE")) return KeyAction::Deletes;
  if (definition.contains("ON DELETE SET ")) return KeyAction::Changes;
  return KeyAction::Holds;
}

// Whether a foreign key changes the rows that refer to a key that changes: it cascades the change,
// or sets them to null or their default.
bool on_update_changes_rows(const schema::IndexInfo& key) {
  const std::string definition = base::ascii::to_upper(key.definition);
  return definition.contains("ON UPDATE CASCADE") || definition.contains("ON UPDATE SET ");
}

}  // namespace

std::vector<std::string_view> read_columns(const schema::TableInfo& info,
                                           const schema::IndexInfo& index) {
  std::vector<std::string_view> read(index.columns.begin(), index.columns.end());
  for (const std::string& name : index.columns) {
    if (const schema::ColumnInfo* column = info.column(name))
      read.insert(read.end(), column->computed_from.begin(), column->computed_from.end());
  }
  return read;
}

bool conceals_columns(const model::TableRule* rule) {
  return rule && rule->conceals_columns();
}

bool defaults_may_collide(model::Dialect dialect, const Table& table) {
  const bool hidden = table.access == model::TableAccess::Hidden;
  if (!hidden && !conceals_columns(table.rule)) return false;
  return std::ranges::any_of(table.info->indexes, [&](const schema::IndexInfo& index) {
    if (index.kind != schema::IndexInfo::Kind::Unique) return false;
    const auto conceals = [&](std::string_view name) {
      return hidden || table.column_access(name).conceals_values();
    };
    const std::vector<std::string_view> read = read_columns(*table.info, index);
    if (!index.reads_any_column && std::ranges::none_of(read, conceals)) return false;
    // A null collides only where the index takes nulls for equal, and a column that would be null
    // without a default takes one, as a generated one takes what it is computed to, and a counted
    // one the next number of its count: PostgreSQL's identity counts apart from the values that
    // rows hold, and MariaDB's AUTO_INCREMENT counts on from the greatest until its type ends.
    // SQLite's rowid takes one that no row holds.
    if (index.reads_any_column || index.nulls_collide) return true;
    return std::ranges::all_of(index.columns, [&](const auto& name) {
      const schema::ColumnInfo* info = table.info->column(name);
      if (!info) return false;
      // MariaDB gives a column without a default the default NULL, unless it can't be null: then
      // INSERT IGNORE, or a mode that isn't strict, gives it its type's zero or empty value.
      const bool takes_zero = dialect == MySql && !info->nullable && !info->default_value;
      return !info->computed_from.empty() || takes_zero ||
             (info->is_counted() && table.info->rowid_alias != info->name) ||
             (info->default_value &&
              !base::ascii::equal_ignoring_case(*info->default_value, "NULL"));
    });
  });
}

bool default_reads_concealed(model::Dialect dialect, const Table& table, std::string_view column) {
  if (dialect != MySql || !conceals_columns(table.rule)) return false;
  const schema::ColumnInfo* info = table.info->column(column);
  if (!info || !info->default_value) return false;
  const auto named = default_columns(*info->default_value);
  if (!named) return true;
  return std::ranges::any_of(*named, [&](const std::string& name) {
    return std::ranges::any_of(table.info->columns, [&](const schema::ColumnInfo& other) {
      return same_column(dialect, other.name, name) &&
             table.column_access(other.name).conceals_values();
    });
  });
}

bool protects_columns(const model::TableRule* rule) {
  return rule && rule->protects_columns();
}

bool same_column(model::Dialect dialect, std::string_view a, std::string_view b) {
  if (dialect == Postgres || a.size() != b.size()) return a == b;
  if (base::ascii::equal_ignoring_case(a, b)) return true;
  return dialect == MySql && !is_ascii(a) && base::utf8::to_lower(a) == base::utf8::to_lower(b);
}

bool same_table(const model::DialectSettings& settings, std::string_view a, std::string_view b) {
  if (settings.dialect == Sqlite) return base::ascii::equal_ignoring_case(a, b);
  if (settings.dialect == Postgres || !settings.table_names_ignore_case) return a == b;
  return base::ascii::equal_ignoring_case(a, b) ||
         (!is_ascii(a) && base::utf8::to_lower(a) == base::utf8::to_lower(b));
}

std::string column_key(model::Dialect dialect, std::string_view name) {
  if (dialect == Postgres) return std::string(name);
  return dialect == Sqlite ? base::ascii::to_lower(name) : base::utf8::to_lower(name);
}

std::string table_key(const model::DialectSettings& settings, std::string_view name) {
  if (settings.dialect == Sqlite) return base::ascii::to_lower(name);
  if (settings.dialect == Postgres || !settings.table_names_ignore_case) return std::string(name);
  return base::utf8::to_lower(name);
}

std::optional<model::TableId> Catalog::id_for(sql::ObjectName name) const {
  if (dialect_ == Sqlite) {
    if (!name.schema.empty() && !same_table(settings_, name.schema, sqlite_schema))
      return std::nullopt;
    return model::TableId{std::nullopt, std::string(name.name)};
  }
  return model::TableId{name.schema.empty() ? schema_.default_schema() : std::string(name.schema),
                        std::string(name.name)};
}

std::optional<Table> Catalog::find(sql::ObjectName name) {
  const auto id = id_for(name);
  if (!id) return std::nullopt;
  const auto [entry, is_new] = known_.try_emplace(key(*id));
  if (is_new) {
    for (const schema::TableInfo* info : schema_.tables_named(name.name)) {
      if (same_schema(info->id.schema, id->schema) &&
          same_table(settings_, info->id.name, name.name))
        entry->second = with_rules(*info);
    }
  }
  if (entry->second.access == model::TableAccess::Hidden) return std::nullopt;
  return entry->second;
}

Table Catalog::get(sql::ObjectName name) {
  if (const auto table = find(name)) return *table;
  const std::string written =
      fmt::format("{}{}{}", name.schema, name.schema.empty() ? "" : ".", name.name);
  sql::refuse_unknown("unknown table " + base::debug_quoted(written),
                      "Use the list_tables tool to see the tables you can query.");
}

sql::ObjectName Catalog::qualified(const model::TableId& id) const {
  return {id.schema            ? *id.schema
          : dialect_ == Sqlite ? sqlite_schema
                               : std::string_view(),
          id.name};
}

bool Catalog::is_table_name(std::string_view name) const {
  return !schema_.tables_named(name).empty() ||
         std::ranges::any_of(changed_, [&](const schema::TableInfo& table) {
           return base::ascii::equal_ignoring_case(table.id.name, name);
         });
}

bool Catalog::is_concealed_name(std::string_view name) const {
  for (const schema::TableInfo* table : schema_.tables_named(name)) {
    if (policy_.table_access(table->id) == model::TableAccess::Hidden) return true;
  }
  for (const schema::TableInfo& info : schema_.tables()) {
    const Table table = with_rules(info);
    for (const schema::IndexInfo& index : info.indexes) {
      if (!base::ascii::equal_ignoring_case(index.name, name)) continue;
      if (table.access == model::TableAccess::Hidden || index.reads_any_column ||
          std::ranges::any_of(index.columns, [&](const std::string& column) {
            return table.column_access(column).is_hidden();
          }))
        return true;
    }
  }
  return false;
}

bool Catalog::may_tell_of_hidden(std::string_view why) const {
  const std::string lower = base::utf8::to_lower(why);
  // Set by the first hidden name met, whether or not the words hold it.
  bool hides_any = false;
  const auto mentioned = [&](std::string_view name) {
    hides_any = true;
    return !name.empty() && lower.contains(base::utf8::to_lower(name));
  };
  for (const schema::TableInfo& info : schema_.tables()) {
    const Table table = with_rules(info);
    const bool hidden = table.access == model::TableAccess::Hidden;
    if (hidden && mentioned(info.id.name)) return true;
    for (const schema::ColumnInfo& column : info.columns) {
      if ((hidden || table.column_access(column.name).is_hidden()) && mentioned(column.name))
        return true;
    }
  }
  // Rules also cover what the snapshot doesn't have.
  for (const model::TableRule& rule : policy_.tables) {
    if (rule.access == model::TableAccess::Hidden && mentioned(rule.table.name)) return true;
    for (const auto& [column, access] : rule.columns) {
      if (access.is_hidden() && mentioned(column)) return true;
    }
  }
  return hides_any && policy_.allow_ddl;
}

bool Catalog::is_referenced_from_hiding(const model::TableId& id) const {
  Followed followed;
  return deletion_reaches_hiding(id, followed);
}

bool Catalog::deletion_reaches_hiding(const model::TableId& id, Followed& followed) const {
  if (std::ranges::count(followed.deleted, id) > 0) return false;
  followed.deleted.push_back(id);
  const schema::TableInfo* info = schema_.table(id);
  if (info && !info->referenced_from_outside.empty()) return true;
  return std::ranges::any_of(schema_.references_to(id), [&](const auto& reference) {
    const model::TableId& child = reference.table->id;
    if (hides_some(child)) return true;
    switch (on_delete(*reference.key)) {
      case KeyAction::Holds: return false;
      case KeyAction::Deletes: return deletion_reaches_hiding(child, followed);
      case KeyAction::Changes:
        return change_reaches_hiding(child, reference.key->columns, followed);
    }
    return true;
  });
}

bool Catalog::change_reaches_hiding(const model::TableId& id, std::span<const std::string> columns,
                                    Followed& followed) const {
  std::pair change{id, std::vector<std::string>(columns.begin(), columns.end())};
  if (std::ranges::count(followed.changed, change) > 0) return false;
  followed.changed.push_back(std::move(change));
  const auto refers_to_changed = [&](std::span<const std::string> key) {
    return std::ranges::any_of(key, [&](const std::string& column) {
      return std::ranges::any_of(columns, [&](const std::string& changed) {
        return same_column(dialect_, changed, column);
      });
    });
  };
  const schema::TableInfo* info = schema_.table(id);
  if (info && std::ranges::any_of(info->referenced_from_outside, refers_to_changed)) return true;
  return std::ranges::any_of(schema_.references_to(id), [&](const auto& reference) {
    if (!refers_to_changed(referenced(*reference.key))) return false;
    const model::TableId& child = reference.table->id;
    if (hides_some(child)) return true;
    return on_update_changes_rows(*reference.key) &&
           change_reaches_hiding(child, reference.key->columns, followed);
  });
}

bool Catalog::new_rows_may_collide_anywhere() const {
  if (!any_new_row_may_collide_) {
    any_new_row_may_collide_ =
        std::ranges::any_of(schema_.tables(), [&](const schema::TableInfo& info) {
          return info.kind == schema::TableKind::Table &&
                 defaults_may_collide(dialect_, with_rules(info));
        });
  }
  return *any_new_row_may_collide_;
}

bool Catalog::is_inherited_by_guarded(const Table& table) const {
  return std::ranges::any_of(table.info->inherited_by, [&](const model::TableId& heir) {
    return hides_some(heir) || is_referenced_from_hiding(heir) ||
           policy_.table_access_under(policy_.rule(heir)) != table.access;
  });
}

bool Catalog::hides_some(const model::TableId& id) const {
  const model::TableRule* rule = policy_.rule(id);
  return policy_.table_access_under(rule) == model::TableAccess::Hidden || protects_columns(rule);
}

bool Catalog::conceals(const model::TableId& id, std::string_view column) const {
  return policy_.conceals_values(id, column);
}

// The columns a foreign key refers to: those it names, else the primary key.
std::span<const std::string> Catalog::referenced(const schema::IndexInfo& key) const {
  if (!key.referenced_columns.empty() && !key.referenced_columns[0].empty())
    return key.referenced_columns;
  const schema::TableInfo* target = schema_.table(*key.references);
  return target ? std::span<const std::string>(target->primary_key)
                : std::span<const std::string>();
}

std::vector<std::string_view> Catalog::tied_columns(const Table& table) const {
  std::vector<std::string_view> tied;
  // A check that rows already there may break fails a write of any column of such a row.
  const auto tie = [&](const schema::IndexInfo& index) {
    if (!index.reads_any_column && !index.spares_old_rows) {
      std::ranges::copy(read_columns(*table.info, index), std::back_inserter(tied));
      return;
    }
    for (const schema::ColumnInfo& column : table.info->columns) tied.push_back(column.name);
  };
  const bool conceals_any = conceals_columns(table.rule);
  const auto is_concealed = [&](std::string_view name) {
    return table.column_access(name).conceals_values();
  };
  // Writing a column that a generated one is computed from computes it again, which can fail by
  // any value that the computation reads.
  for (const schema::ColumnInfo& column : table.info->columns) {
    if (!conceals_any || column.computed_from.empty()) continue;
    if (is_concealed(column.name) || std::ranges::any_of(column.computed_from, is_concealed)) {
      tied.push_back(column.name);
      tied.insert(tied.end(), column.computed_from.begin(), column.computed_from.end());
    }
  }
  for (const schema::IndexInfo& index : table.info->indexes) {
    if (index.references) {
      const model::TableId& target = *index.references;
      if (policy_.table_access(target) == model::TableAccess::Hidden ||
          std::ranges::any_of(referenced(index),
                              [&](const std::string& name) { return conceals(target, name); })) {
        tie(index);
        continue;
      }
    }
    if (conceals_any && (index.reads_any_column ||
                         std::ranges::any_of(read_columns(*table.info, index), is_concealed))) {
      tie(index);
    }
  }
  // A change to a key that such a table refers to could be held back, or carried into it, also
  // through tables that take the change on.
  for (const auto& reference : schema_.references_to(table.info->id)) {
    Followed followed;
    if (!hides_some(reference.table->id) &&
        !(on_update_changes_rows(*reference.key) &&
          change_reaches_hiding(reference.table->id, reference.key->columns, followed)))
      continue;
    const std::span<const std::string> key = referenced(*reference.key);
    tied.insert(tied.end(), key.begin(), key.end());
  }
  for (const std::vector<std::string>& key : table.info->referenced_from_outside)
    tied.insert(tied.end(), key.begin(), key.end());
  return tied;
}

bool Catalog::has_visible_schema(const std::optional<std::string>& schema) const {
  return schema == schema_.default_schema() ||
         std::ranges::any_of(schema_.tables(), [&](const schema::TableInfo& table) {
           return table.id.schema == schema &&
                  policy_.table_access(table.id) != model::TableAccess::Hidden;
         });
}

bool Catalog::is_type_of_visible_column(sql::ObjectName type) {
  // A table's row type would spell out its columns, and the others reach into the catalogs.
  static const sql::WordSet system_types{
      "regclass regcollation regconfig regdictionary regnamespace regoper regoperator regproc "
      "regprocedure regrole regtype aclitem name oid xml"};
  if (is_table_name(type.name) || system_types.contains(type.name)) return false;

  const bool is_on_path = type.schema.empty() || type.schema == schema_.default_schema();
  const std::string wanted =
      is_on_path ? std::string(type.name) : fmt::format("{}.{}", type.schema, type.name);
  const auto [entry, is_new] = types_.try_emplace(wanted);
  if (!is_new) return entry->second;
  for (const schema::TableInfo& info : schema_.tables()) {
    for (const schema::ColumnInfo& column : info.columns) {
      if (!column.data_type.contains(type.name) || bare_type(column.data_type) != wanted) continue;
      const Table table = with_rules(info);
      if (table.access != model::TableAccess::Hidden &&
          !table.column_access(column.name).is_hidden())
        return entry->second = true;
    }
  }
  return false;
}

Table Catalog::put(schema::TableInfo table) {
  const schema::TableInfo& kept = changed_.emplace_back(std::move(table));
  return known_[key(kept.id)] = with_rules(kept);
}

bool Catalog::same_schema(const std::optional<std::string>& a,
                          const std::optional<std::string>& b) const {
  return a && b ? same_table(settings_, *a, *b) : a == b;
}

model::TableId Catalog::key(model::TableId id) const {
  if (dialect_ == Sqlite) id.name = base::ascii::to_lower(id.name);
  if (settings_.table_names_ignore_case) {
    id.name = base::utf8::to_lower(id.name);
    if (id.schema) id.schema = base::utf8::to_lower(*id.schema);
  }
  return id;
}

Table Catalog::with_rules(const schema::TableInfo& info) const {
  const model::TableRule* rule = policy_.rule(info.id);
  return {&info, rule, policy_.table_access_under(rule)};
}

}  // namespace quillet_policy::analyze
