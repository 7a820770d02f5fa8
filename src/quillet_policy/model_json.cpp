// The rules as JSON: the form the store keeps them in, read strictly, so a rule it can't read
// is an error rather than a rule left out.
#include "base/try.h"
#include "quillet_data/json_fields.h"
#include "quillet_policy/model.h"

namespace quillet_data::json_fields {

using namespace quillet_policy::model;

template <>
struct Reader<AgentAccess> : EnumReader<AgentAccess::ReadWrite> {};
template <>
struct Reader<TableAccess> : EnumReader<TableAccess::ReadWrite> {};
template <>
struct Reader<MaskStyle> : EnumReader<MaskStyle::Hash> {};

template <>
struct Reader<ColumnAccess> {
  // A column's access has two written forms: a plain kind name, or an object such as {"masked":
  // style} when a mask style goes with it. The object form returns early, so what follows deals
  // with plain names alone.
  static Status read(const Json& json, ColumnAccess& out) {
    if (json.is_object()) {
      MaskStyle style{};
      TRY(Fields(json).required("masked", style).status());
      out = ColumnAccess::masked(style);
      return {};
    }
    ColumnAccess::Kind kind{};
    TRY(EnumReader<ColumnAccess::Kind::Hidden>::read(json, kind));
    for (const ColumnAccess access :
         {ColumnAccess::visible(), ColumnAccess::read_only(), ColumnAccess::hidden()}) {
      if (access.kind() == kind) {
        out = access;
        return {};
      }
    }
    // Reached when the name is a valid kind but none of the three above: that kind needs a style,
    // which a bare string can't carry.
    return std::unexpected("a masked column needs a mask style");
  }
};

template <>
struct Reader<decltype(TableRule::columns)> {
  static Status read(const Json& json, decltype(TableRule::columns)& out) {
    Fields fields(json);
    // Checked before the walk, so a value that Fields has already refused is never stepped
    // through.
    TRY(fields.status());
    // The keys here are column names, not fixed fields, so each is asked for under its own name.
    // out[...] makes the entry before its value is read, so after an error the map may hold
    // entries that were never filled.
    for (const auto& member : json.items()) fields.required(member.key(), out[member.key()]);
    return fields.status();
  }
};

template <>
struct Reader<TableId> {
  static Status read(const Json& json, TableId& out) {
    return Fields(json).optional("schema", out.schema).required("name", out.name).status();
  }
};

template <>
struct Reader<TableRule> {
  static Status read(const Json& json, TableRule& out) {
    return Fields(json)
        .required("table", out.table)
        .optional("access", out.access)
        .optional("columns", out.columns)
        .status();
  }
};

}  // namespace quillet_data::json_fields

namespace quillet_policy::model {
namespace {

namespace json_fields = quillet_data::json_fields;
using json_fields::Json;

Json rule_to_json(const TableRule& rule) {
  // Starts as an object so that a rule without columns is written as {} and not as null.
  Json columns = Json::object();
  for (const auto& [name, access] : rule.columns) {
    // The mask is tested first because the kind's name alone would lose the style. Both forms are
    // the ones Reader<ColumnAccess> takes back.
    columns[name] = access.mask() ? Json{{"masked", stored_name(*access.mask())}}
                                  : Json(stored_name(access.kind()));
  }
  return {
      {"table", {{"schema", json_fields::or_null(rule.table.schema)}, {"name", rule.table.name}}},
      {"access", rule.access ? Json(stored_name(*rule.access)) : Json()},
      {"columns", std::move(columns)},
  };
}

}  // namespace

// The keys must stay the same as those policy_from_json reads, or a stored policy won't come back
// as it was.
Json policy_to_json(const Policy& policy) {
  Json tables = Json::array();
  for (const TableRule& rule : policy.tables) tables.push_back(rule_to_json(rule));
  return {
      {"access", stored_name(policy.access)},
      {"default_table", stored_name(policy.default_table)},
      {"allow_ddl", policy.allow_ddl},
      {"max_rows", policy.max_rows},
      {"statement_timeout_ms", policy.statement_timeout_ms},
      {"tables", std::move(tables)},
      {"extra_functions", policy.extra_functions},
  };
}

std::expected<Policy, std::string> policy_from_json(const Json& json) {
  Policy policy;
  // Every field is optional: one that is absent keeps the value a new Policy starts with. On an
  // error the half-filled policy is dropped.
  TRY(json_fields::Fields(json)
          .optional("access", policy.access)
          .optional("default_table", policy.default_table)
          .optional("allow_ddl", policy.allow_ddl)
          .optional("max_rows", policy.max_rows)
          .optional("statement_timeout_ms", policy.statement_timeout_ms)
          .optional("tables", policy.tables)
          .optional("extra_functions", policy.extra_functions)
          .status());
  return policy;
}

}  // namespace quillet_policy::model
