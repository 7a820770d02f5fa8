// Cells as a database server sends them, through the decoders that turn them into values. The first
// four bytes say what the rest is: "p" and a byte that picks the type, a PostgreSQL cell; "m" and
// bytes that pick the field's type, its flags and how many characters of it are kept, a MySQL
// cell; "s" and a byte that says how many characters are kept, a SQLite text or blob; "e", the
// text of a libpq error.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "base/utf8.h"
#include "quillet_core/db/decode.h"
#include "quillet_core/db/mysql/rows.h"
#include "quillet_core/db/postgres/messages.h"
#include "quillet_core/db/postgres/types.h"

namespace {

using namespace quillet_core;
using value::Value;

/// Every cell that holds text holds valid UTF-8, and every cell has a text form or is null.
void check_cell(const Value& cell) {
  if (const auto* text = cell.get_if<std::string>()) {
    base::require(base::utf8::is_valid(*text), "a text cell is not UTF-8");
  }
  base::require(cell.is_null() || cell.display().has_value(), "a cell has no text form");
}

/// The type names a server reports, arrays of the types with a form of their own among them.
constexpr std::array postgres_types = {
    "BOOL",        "INT2",      "INT4",    "INT8",       "FLOAT4",   "FLOAT8",        "NUMERIC",
    "TEXT",        "VARCHAR",   "NAME",    "citext",     "UUID",     "DATE",          "TIMESTAMP",
    "TIMESTAMPTZ", "JSON",      "JSONB",   "OID",        "\"char\"", "BYTEA",         "TIME",
    "TIMETZ",      "INTERVAL",  "MONEY",   "BOOL[]",     "INT4[]",   "INT8[]",        "FLOAT4[]",
    "FLOAT8[]",    "NUMERIC[]", "TEXT[]",  "citext[]",   "DATE[]",   "TIMESTAMPTZ[]", "JSON[]",
    "JSONB[]",     "BYTEA[]",   "MONEY[]", "INTERVAL[]", "geometry", "int4range"};

/// Arrays whose elements are scalars come out as JSON arrays, which must read as JSON.
bool is_scalar_array(std::string_view type) {
  return type.ends_with("[]") && !type.starts_with("JSON") && !type.starts_with("BYTEA") &&
         !type.starts_with("MONEY") && !type.starts_with("INTERVAL");
}

void check_postgres(std::uint8_t pick, std::string_view text) {
  const std::string_view type = postgres_types[pick % postgres_types.size()];
  const Value cell = db::postgres::ColumnDecoder(std::string(type)).decode(text);
  check_cell(cell);
  const auto* json = cell.get_if<std::string>();
  if (is_scalar_array(type) && json && json->starts_with('[') && *json != text) {
    if (!nlohmann::json::accept(*json)) base::fatal("an array reads as JSON that isn't: " + *json);
  }
}

constexpr std::array mysql_types = {
    MYSQL_TYPE_TINY,       MYSQL_TYPE_SHORT, MYSQL_TYPE_INT24,     MYSQL_TYPE_LONG,
    MYSQL_TYPE_LONGLONG,   MYSQL_TYPE_YEAR,  MYSQL_TYPE_FLOAT,     MYSQL_TYPE_DOUBLE,
    MYSQL_TYPE_NEWDECIMAL, MYSQL_TYPE_DATE,  MYSQL_TYPE_TIME,      MYSQL_TYPE_DATETIME,
    MYSQL_TYPE_TIMESTAMP,  MYSQL_TYPE_BIT,   MYSQL_TYPE_GEOMETRY,  MYSQL_TYPE_JSON,
    MYSQL_TYPE_STRING,     MYSQL_TYPE_BLOB,  MYSQL_TYPE_LONG_BLOB, MYSQL_TYPE_VAR_STRING};

/// A cell read whole, then as the start of it that a long cell's read keeps.
void check_mysql(const std::uint8_t* pick, std::string_view text) {
  MYSQL_FIELD field{};
  field.name = const_cast<char*>("c");
  field.name_length = 1;
  field.type = mysql_types[pick[0] % mysql_types.size()];
  field.flags = (pick[1] & 1 ? UNSIGNED_FLAG : 0) | (pick[1] & 2 ? ENUM_FLAG : 0) |
                (pick[1] & 4 ? SET_FLAG : 0);
  field.charsetnr = pick[1] & 8 ? 63 : 45;
  const std::optional<int> offset =
      pick[1] & 16 ? std::nullopt : std::optional<int>((pick[1] >> 5) * 3600 - 3 * 3600);
  const db::mysql::Column column(field, offset);
  check_cell(column.decode(text));

  const std::size_t chars = pick[2];
  const std::string_view start =
      text.substr(0, text.size() - std::min<std::size_t>(text.size(), 3));
  // Only text and bytes are long enough to be read in part.
  const bool long_kind = field.type == MYSQL_TYPE_BLOB || field.type == MYSQL_TYPE_LONG_BLOB ||
                         field.type == MYSQL_TYPE_VAR_STRING || field.type == MYSQL_TYPE_JSON;
  for (const std::string_view read : {text, long_kind ? start : text}) {
    std::optional<std::uint64_t> full_size;
    const Value cell = column.decode_start(read, text.size(), chars, full_size);
    check_cell(cell);
    // Text that isn't UTF-8 is shown as a placeholder, which says nothing of its size.
    if (const auto* kept = cell.get_if<std::string>(); kept && base::utf8::is_valid(text)) {
      base::require(base::utf8::count(*kept) <= chars || !full_size,
                    "a cut text keeps more characters than asked for");
      base::require(!full_size || *full_size >= kept->size(), "a cut text is longer than whole");
    }
  }
}

/// SQLite hands over the bytes of a value; only valid UTF-8 is text, and a long one is cut.
void check_sqlite(std::size_t chars, std::string_view bytes) {
  const bool text = base::utf8::is_valid(bytes);
  const db::decode::Kept kept =
      text ? db::decode::kept_text(bytes, chars) : db::decode::kept_bytes(bytes, chars);
  check_cell(kept.cell);
  const std::size_t shown = kept.cell.display()->size();
  if (kept.full_size) {
    base::require(*kept.full_size > shown || (text && *kept.full_size == bytes.size()),
                  "a cut value is said to be no longer than what is kept");
  }
  if (const auto* start = kept.cell.get_if<std::string>()) {
    base::require(bytes.starts_with(*start), "a kept text is not the start of the value");
    base::require(!kept.full_size || base::utf8::count(*start) <= chars,
                  "a cut text keeps more characters than asked for");
  }
}

void check_error(std::string_view text) {
  (void)db::postgres::primary_message(text);
  (void)db::postgres::refusal(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
  switch (data[0]) {
    case 'p': check_postgres(data[1], rest); break;
    case 'm': check_mysql(data + 1, rest); break;
    case 's': check_sqlite(data[1], rest); break;
    case 'e': check_error(rest); break;
    default: break;
  }
  return 0;
}
