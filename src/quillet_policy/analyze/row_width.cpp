// The widest row a PostgreSQL table's column types allow, against what a page holds.
#include "quillet_policy/analyze/row_width.h"

#include <string>
#include <string_view>

#include "base/ascii.h"

namespace quillet_policy::analyze {
namespace {

// What a page of 8 kB holds of one row, beside the page's header and the row's pointer.
constexpr std::size_t page_room = 8160;
constexpr std::size_t row_header = 23;

/// The type's name without its modifiers, its array brackets and its time zone words.
std::string base_name(std::string_view type) {
  std::string name;
  int depth = 0;
  for (const char c : type) {
    if (c == '(') ++depth;
    if (depth == 0) name += base::ascii::to_lower(c);
    if (c == ')') --depth;
  }
  for (const std::string_view words : {" without time zone", " with time zone"}) {
    if (const std::size_t at = name.find(words); at != std::string::npos) name.erase(at);
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.starts_with("pg_catalog.")) name.erase(0, 11);
  return name;
}

// Fixed-size types at their size with the most padding that aligning them adds; every other
// built-in type is a value of varying length, which the engine moves out of a wide row and leaves
// a pointer of 18 bytes in, or keeps when it is shorter than a pointer's room.
std::optional<std::size_t> widest_value(std::string_view type) {
  const std::string name = base_name(type);
  if (name.ends_with("[]")) return 32;
  for (const std::string_view plain : {"tsquery", "int2vector", "oidvector", "gtsvector"}) {
    if (name == plain) return std::nullopt;
  }
  struct Width {
    std::string_view names;
    std::size_t bytes;
  };
  // Names end with a space, so that one can't match the start of another.
  static constexpr Width fixed[] = {
      {"boolean bool smallint int2 integer int int4 bigint int8 real float4 double precision "
       "float8 float date time timestamp timestamptz money oid \"char\" macaddr macaddr8 pg_lsn "
       "serial serial4 bigserial serial8 smallserial serial2 ",
       8},
      {"uuid interval point timetz ", 16},
      {"line circle ", 24},
      {"lseg box ", 32},
      {"name ", 64},
      {"text varchar character varying char character bpchar bytea numeric decimal json jsonb "
       "xml inet cidr bit bit varying varbit tsvector path polygon int4range int8range numrange "
       "tsrange tstzrange daterange int4multirange int8multirange nummultirange tsmultirange "
       "tstzmultirange datemultirange pg_snapshot txid_snapshot ",
       32},
  };
  for (const auto& [names, bytes] : fixed) {
    for (std::size_t at = 0; (at = names.find(name, at)) != std::string_view::npos; ++at) {
      const bool starts = at == 0 || names[at - 1] == ' ';
      if (starts && names.substr(at + name.size()).starts_with(' ')) return bytes;
    }
  }
  // A domain, an enum or a composite type: no fixed-size type is wider than `name`.
  return 64;
}

}  // namespace

std::optional<std::size_t> widest_row(std::span<const schema::ColumnInfo> columns) {
  // The header holds a bit for each column, for its nulls, and is aligned to 8 bytes.
  std::size_t bytes = (row_header + (columns.size() + 7) / 8 + 7) / 8 * 8;
  for (const schema::ColumnInfo& column : columns) {
    const auto width = widest_value(column.data_type);
    if (!width) return std::nullopt;
    bytes += *width;
  }
  return bytes;
}

bool may_outgrow_page(std::span<const schema::ColumnInfo> columns) {
  const auto bytes = widest_row(columns);
  return !bytes || *bytes > page_room;
}

}  // namespace quillet_policy::analyze
