// Data types and typed literals: the built-in types alone, with their sizes, array suffixes and
// interval fields; no type whose input reads the catalogs or files.
#include <algorithm>

#include "base/ascii.h"
#include "quillet_policy/sql/grammar.h"

namespace quillet_policy::sql {
namespace {

using Kind = Token::Kind;

// Data types only: no type whose input looks into the catalogs (regclass and its kin) or reads
// files (xml).
constexpr std::string_view kSharedTypes =
    "SMALLINT INT INTEGER BIGINT INT2 INT4 INT8 DECIMAL DEC NUMERIC REAL FLOAT BOOL BOOLEAN CHAR "
    "CHARACTER VARCHAR TEXT DATE TIME TIMESTAMP JSON UUID BIT";
constexpr std::string_view kPostgresTypes =
    "FLOAT4 FLOAT8 MONEY BPCHAR BYTEA TIMESTAMPTZ TIMETZ INTERVAL JSONB JSONPATH VARBIT INET CIDR "
    "MACADDR MACADDR8 TSVECTOR TSQUERY POINT LINE LSEG BOX PATH POLYGON CIRCLE INT4RANGE INT8RANGE "
    "NUMRANGE TSRANGE TSTZRANGE DATERANGE INT4MULTIRANGE INT8MULTIRANGE NUMMULTIRANGE "
    "TSMULTIRANGE TSTZMULTIRANGE DATEMULTIRANGE SERIAL SMALLSERIAL BIGSERIAL NAME PG_LSN RECORD "
    "OID";

Word accept_built_in(Cursor& in) {
  constexpr std::string_view mysql_and_sqlite =
      "TINYINT MEDIUMINT DOUBLE DATETIME NCHAR NVARCHAR BINARY VARBINARY BLOB";
  static const WordSet postgres{kSharedTypes, kPostgresTypes};
  // The same types' arrays by PostgreSQL's own names, such as `_int4`.
  static const WordSet postgres_arrays{"_", {kSharedTypes, kPostgresTypes}};
  static const WordSet mysql{
      kSharedTypes, mysql_and_sqlite,
      "SIGNED UNSIGNED SERIAL YEAR TINYTEXT MEDIUMTEXT LONGTEXT TINYBLOB MEDIUMBLOB "
      "LONGBLOB ENUM SET INET4 INET6 GEOMETRY POINT LINESTRING POLYGON"};
  static const WordSet sqlite{kSharedTypes, mysql_and_sqlite, "CLOB ANY"};

  const Word words =
      in.accept_any({"DOUBLE PRECISION", "CHARACTER VARYING", "BIT VARYING", "SIGNED INTEGER",
                     "SIGNED INT", "UNSIGNED INTEGER", "UNSIGNED INT"});
  if (!words.empty()) return words;
  // SQLite's names of several words, which it reads by the letters they hold.
  if (in.is_sqlite()) {
    const Word sqlite_words =
        in.accept_any({"UNSIGNED BIG INT", "BIG INT", "VARYING CHARACTER", "NATIVE CHARACTER"});
    if (!sqlite_words.empty()) return sqlite_words;
  }
  if (in.is_postgres()) {
    if (const Word array = in.accept_any(postgres_arrays); !array.empty()) return array;
  }
  return in.accept_any(in.is_postgres() ? postgres : in.is_mysql() ? mysql : sqlite);
}

// `[]`, `[3]` or `ARRAY [3]`: the engine ignores the sizes, so they are not printed.
bool accept_array_suffix(Cursor& in) {
  const bool is_array = in.accept("ARRAY") || in.at("[");
  if (is_array && in.accept("[")) {
    if (in.at(Token::Kind::Number)) in.take();
    in.expect("]");
  }
  return is_array;
}

Name postgres_result_name(Cursor& in, Word type, Word zone) {
  static constexpr std::pair<Word, Name> renamed[] = {{Word("SMALLINT"), "int2"},
                                                      {Word("INT"), "int4"},
                                                      {Word("INTEGER"), "int4"},
                                                      {Word("BIGINT"), "int8"},
                                                      {Word("DECIMAL"), "numeric"},
                                                      {Word("DEC"), "numeric"},
                                                      {Word("REAL"), "float4"},
                                                      {Word("FLOAT"), "float8"},
                                                      {Word("DOUBLE PRECISION"), "float8"},
                                                      {Word("BOOLEAN"), "bool"},
                                                      {Word("CHAR"), "bpchar"},
                                                      {Word("CHARACTER"), "bpchar"},
                                                      {Word("CHARACTER VARYING"), "varchar"},
                                                      {Word("BIT VARYING"), "varbit"}};
  for (auto [written, name] : renamed) {
    if (written == type) return name;
  }
  return in.arena().text(base::ascii::to_lower(type.text()) +
                         (zone == "WITH TIME ZONE" ? "tz" : ""));
}

// Such as `DAY TO SECOND`, or `SECOND (3)` with the precision of the seconds.
void parse_interval_fields(Cursor& in, Phrase& phrase) {
  const Word fields = in.accept_any(
      {"YEAR TO MONTH", "DAY TO HOUR", "DAY TO MINUTE", "DAY TO SECOND", "HOUR TO MINUTE",
       "HOUR TO SECOND", "MINUTE TO SECOND", "YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"});
  phrase.add(fields);
  if (fields.ends_with("SECOND") && in.accept("(")) {
    phrase.add(Word("("), in.number());
    phrase.add(in.expect(")"));
  }
}

void parse_suffix(Cursor& in, TypeName& type) {
  if (in.is_mysql()) {
    type.suffix.add(in.accept_any({Word("UNSIGNED"), Word("SIGNED")}));
    type.suffix.add(in.accept_any({Word("ZEROFILL")}));
    if (!in.accept_any({"CHARACTER SET", "CHARSET"}).empty())
      type.suffix.add(Word("CHARACTER SET"), Label{in.any_name()});
  } else if (in.is_postgres()) {
    const Word zone = in.accept_any({"WITH TIME ZONE", "WITHOUT TIME ZONE"});
    type.suffix.add(zone);
    if (type.built_in == "INTERVAL" && zone.empty()) parse_interval_fields(in, type.suffix);
    while (accept_array_suffix(in)) type.suffix.add(Word("["), Word("]"));
    type.result_name =
        type.built_in.empty() ? type.custom.name : postgres_result_name(in, type.built_in, zone);
  }
}

bool at_typed_literal(const Cursor& in) {
  if (in.is_mysql())
    return in.at(Kind::String, 1) && (in.at("DATE") || in.at("TIME") || in.at("TIMESTAMP"));
  if (!in.at_name()) return false;
  // PostgreSQL's type may take two words and have modifiers, as in `varchar(3) 'abc'`,
  // `interval(0) '1 s'` or `double precision '1.5'`.
  std::size_t after = 1;
  if (in.is_postgres() &&
      (in.at("DOUBLE PRECISION") || in.at("CHARACTER VARYING") || in.at("BIT VARYING"))) {
    after = 2;
  }
  if (in.is_postgres() && in.at("(", after)) {
    const std::size_t open = after;
    for (after = open + 1; in.at(Kind::Number, after) && in.at(",", after + 1);) after += 2;
    if (!in.at(Kind::Number, after) || !in.at(")", after + 1)) return false;
    after += 2;
  }
  return in.at(Kind::String, after) || in.at("WITH TIME ZONE", after) ||
         in.at("WITHOUT TIME ZONE", after);
}

// MySQL's character set introducer, before a string or a hexadecimal or bit literal, whose bytes
// it reads in that set. The engine tells one by its name alone.
const WordSet& character_sets() {
  static const WordSet sets{
      "_armscii8 _ascii _big5 _binary _cp1250 _cp1251 _cp1256 _cp1257 _cp850 _cp852 _cp866 _cp932 "
      "_dec8 _eucjpms _euckr _filename _gb2312 _gbk _geostd8 _greek _hebrew _hp8 _keybcs2 _koi8r "
      "_koi8u _latin1 _latin2 _latin5 _latin7 _macce _macroman _sjis _swe7 _tis620 _ucs2 _ujis "
      "_utf16 _utf16le _utf32 _utf8 _utf8mb3 _utf8mb4"};
  return sets;
}

bool at_introducer(const Cursor& in) {
  if (!in.is_mysql() || !in.at(Kind::Word) || !character_sets().contains(in.peek().value))
    return false;
  if (in.at(Kind::String, 1)) return true;
  if (!in.at(Kind::Number, 1)) return false;
  const std::string_view number = in.peek(1).value;
  return number.size() > 2 &&
         (number[1] == '\'' || number.starts_with("0x") || number.starts_with("0b"));
}

// PostgreSQL's own name of a built-in type, as its catalog spells it: quoted, as in `"numeric"`,
// or in the catalog's schema, as in `pg_catalog.int4`. Such a name is the type itself, though not
// always the keyword's: `"char"` is one byte and `"bit"` has any length, where CHAR is a padded
// text and BIT one bit.
bool is_catalog_type(const ObjectName& name) {
  constexpr std::string_view kNotInCatalog =
      "SMALLINT INT INTEGER BIGINT DECIMAL DEC REAL FLOAT BOOLEAN CHARACTER SERIAL SMALLSERIAL "
      "BIGSERIAL";
  static const WordSet in_catalog{kSharedTypes, kPostgresTypes};
  static const WordSet arrays{"_", {kSharedTypes, kPostgresTypes}};
  static const WordSet keywords_only{kNotInCatalog};
  if (!name.schema.empty() && name.schema != "pg_catalog") return false;
  if (std::ranges::any_of(name.name, base::ascii::is_upper)) return false;
  return (in_catalog.contains(name.name) && !keywords_only.contains(name.name)) ||
         (arrays.contains(name.name) && !keywords_only.contains(name.name.substr(1)));
}

}  // namespace

TypeName* parse_type(Cursor& in) {
  TypeName type;
  if (!in.at(".", 1)) type.built_in = accept_built_in(in);
  if (type.built_in.empty()) {
    type.custom = in.object_name();
    type.is_catalog_type = in.is_postgres() && is_catalog_type(type.custom);
  }
  if (in.accept("(")) {
    for (Word separator; separator.empty() || in.accept(","); separator = ",") {
      type.modifiers.add(separator,
                         in.is_mysql() && in.at(Kind::String) ? in.string() : in.number());
    }
    in.expect(")");
  }
  parse_suffix(in, type);
  return in.arena().keep(std::move(type));
}

Expr* parse_typed_literal(Cursor& in) {
  Phrase literal{Phrase::Form::Cast};
  if (at_introducer(in)) {
    literal.add(in.accept_any(character_sets()));
    literal.add(in.at(Kind::String) ? in.string() : in.number());
  } else if (at_typed_literal(in)) {
    TypeName* type = parse_type(in);
    literal.add(type, in.string());
    if (type->built_in == "INTERVAL") parse_interval_fields(in, literal);
  } else {
    return nullptr;
  }
  return in.expr(std::move(literal));
}

}  // namespace quillet_policy::sql
