// A function belongs on these lists only if it works on its arguments alone: it reads no file or
// catalog, runs no SQL text, takes no lock, doesn't sleep, and changes no setting or sequence. Nor
// does it tell how a value is stored: a stored size shows whether its row was compressed, which
// the row's other values decide.

#include "quillet_policy/analyze/functions.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "quillet_policy/harmless.h"
#include "quillet_policy/sql/refusal.h"
#include "quillet_policy/sql/word_set.h"

namespace quillet_policy::analyze {
namespace {

using enum model::Dialect;
using sql::WordSet;

// Names that find_built_in() accepts for all three dialects. Adjacent literals are joined as they
// stand, so each piece that another follows must end in a blank: without it "LOG10" and "LOWER"
// would fuse into one word, and both functions would be refused.
constexpr std::string_view everywhere =
    "ABS ACOS ASIN ATAN ATAN2 CEIL CEILING COALESCE COS DEGREES EXP FLOOR FORMAT LENGTH LN LOG "
    "LOG10 "
    "LOWER LTRIM MOD NULLIF PI POW POWER RADIANS REPLACE ROUND RTRIM SIGN SIN SQRT SUBSTR "
    "SUBSTRING TAN "
    "TRIM UPPER DATE JSON_OBJECT";

// SQLite has these only from the version given, as sqlite3_libversion_number() writes it.
struct LaterFunction {
  sql::Word name;
  // Major version times 1000000 plus minor times 1000, so 3041000 is SQLite 3.41.0.
  int since;
};
// find_built_in() searches this table before the plain SQLite lists, so an entry here also sets
// the version for a name that those lists hold: STRING_AGG is in sqlite_aggregates too, and
// without its row here would pass on any library.
constexpr LaterFunction later_sqlite_functions[] = {
    {"UNHEX", 3041000},  {"OCTET_LENGTH", 3043000}, {"TIMEDIFF", 3043000},
    {"CONCAT", 3044000}, {"CONCAT_WS", 3044000},    {"STRING_AGG", 3044000}};

// Window functions such as RANK and LAG stand here beside the true aggregates. is_aggregate()
// tells the two uses apart by whether the call has an OVER.
constexpr std::string_view aggregates_everywhere =
    "AVG COUNT MAX MIN SUM CUME_DIST DENSE_RANK FIRST_VALUE LAG LAST_VALUE LEAD NTH_VALUE NTILE "
    "PERCENT_RANK RANK ROW_NUMBER";

// NEXTVAL, PG_SLEEP and PG_COLUMN_SIZE are absent by the rule at the top: the first changes a
// sequence, the second sleeps and the third tells a stored size. A name added here is allowed in
// each PostgreSQL statement, so hold it against that rule first.
constexpr std::string_view postgres_functions =
    // Conditionals and numbers
    "CONCAT CONCAT_WS OCTET_LENGTH GREATEST LEAST GROUPING NUM_NONNULLS NUM_NULLS CBRT COT DIV "
    "FACTORIAL GCD LCM MIN_SCALE SCALE "
    "TRIM_SCALE TRUNC WIDTH_BUCKET RANDOM ACOSD ASIND ATAND ATAN2D COSD COTD SIND TAND SINH COSH "
    "TANH "
    "ASINH ACOSH ATANH GEN_RANDOM_UUID VERSION PG_TYPEOF PG_SIZE_PRETTY PG_SIZE_BYTES "
    "PG_COLLATION_FOR PG_WAL_LSN_DIFF CURRENT_SCHEMA CURRENT_DATABASE "
    // Text and bytes
    "ASCII BIT_COUNT BIT_LENGTH BTRIM CHAR_LENGTH CHARACTER_LENGTH CHR CONVERT CONVERT_FROM "
    "CONVERT_TO "
    "DECODE ENCODE GET_BIT GET_BYTE SET_BIT SET_BYTE INITCAP LEFT LPAD MD5 QUOTE_IDENT "
    "QUOTE_LITERAL "
    "QUOTE_NULLABLE REGEXP_COUNT REGEXP_INSTR REGEXP_LIKE REGEXP_MATCH REGEXP_MATCHES "
    "REGEXP_REPLACE "
    "REGEXP_SPLIT_TO_ARRAY REGEXP_SPLIT_TO_TABLE REGEXP_SUBSTR REPEAT REVERSE RIGHT RPAD SHA224 "
    "SHA256 "
    "SHA384 SHA512 SPLIT_PART STARTS_WITH STRING_TO_ARRAY STRING_TO_TABLE STRPOS TO_ASCII TO_HEX "
    "TRANSLATE UNISTR TO_CHAR TO_NUMBER TEXT INT2 INT4 INT8 FLOAT4 FLOAT8 BOOL TIMESTAMPTZ "
    "PARSE_IDENT "
    // Dates and times
    "AGE CLOCK_TIMESTAMP CURRENT_TIME CURRENT_TIMESTAMP LOCALTIME LOCALTIMESTAMP DATE_BIN "
    "DATE_PART "
    "DATE_TRUNC ISFINITE JUSTIFY_DAYS JUSTIFY_HOURS JUSTIFY_INTERVAL MAKE_DATE MAKE_INTERVAL "
    "MAKE_TIME "
    "MAKE_TIMESTAMP MAKE_TIMESTAMPTZ NOW STATEMENT_TIMESTAMP TIMEOFDAY TIMEZONE TO_DATE "
    "TO_TIMESTAMP "
    "TRANSACTION_TIMESTAMP INTERVAL_HASH "
    // Arrays, ranges, networks and enums
    "ARRAY_APPEND ARRAY_CAT ARRAY_DIMS ARRAY_FILL ARRAY_LENGTH ARRAY_LOWER ARRAY_NDIMS "
    "ARRAY_POSITION "
    "ARRAY_POSITIONS ARRAY_PREPEND ARRAY_REMOVE ARRAY_REPLACE ARRAY_TO_STRING ARRAY_UPPER "
    "CARDINALITY "
    "TRIM_ARRAY UNNEST GENERATE_SERIES GENERATE_SUBSCRIPTS DATERANGE INT4RANGE INT8RANGE NUMRANGE "
    "TSRANGE "
    "TSTZRANGE ISEMPTY LOWER_INC LOWER_INF UPPER_INC UPPER_INF RANGE_MERGE ABBREV BROADCAST FAMILY "
    "HOST "
    "HOSTMASK MASKLEN NETMASK NETWORK SET_MASKLEN ENUM_FIRST ENUM_LAST ENUM_RANGE POINT "
    "INET_MERGE INET_SAME_FAMILY MACADDR8_SET7BIT INT4MULTIRANGE INT8MULTIRANGE NUMMULTIRANGE "
    "TSMULTIRANGE TSTZMULTIRANGE DATEMULTIRANGE MULTIRANGE "
    // Geometry
    "AREA CENTER DIAMETER HEIGHT WIDTH ISCLOSED ISOPEN NPOINTS PCLOSE POPEN RADIUS BOX CIRCLE LINE "
    "LSEG PATH POLYGON BOUND_BOX DIAGONAL SLOPE ISHORIZONTAL ISVERTICAL ISPARALLEL ISPERP "
    "CASH_WORDS NORMALIZE IS_NORMALIZED GETDATABASEENCODING "
    // JSON
    "ARRAY_TO_JSON ROW_TO_JSON TO_JSON TO_JSONB JSON_ARRAY_ELEMENTS JSON_ARRAY_ELEMENTS_TEXT "
    "JSON_ARRAY_LENGTH JSON_BUILD_ARRAY JSON_BUILD_OBJECT JSON_EACH JSON_EACH_TEXT "
    "JSON_EXTRACT_PATH "
    "JSON_EXTRACT_PATH_TEXT JSON_OBJECT_KEYS JSON_STRIP_NULLS JSON_TO_RECORD JSON_TO_RECORDSET "
    "JSON_TYPEOF "
    "JSON_POPULATE_RECORD JSON_POPULATE_RECORDSET JSONB_ARRAY_ELEMENTS JSONB_ARRAY_ELEMENTS_TEXT "
    "JSONB_ARRAY_LENGTH JSONB_BUILD_ARRAY JSONB_BUILD_OBJECT JSONB_EACH JSONB_EACH_TEXT "
    "JSONB_EXTRACT_PATH "
    "JSONB_EXTRACT_PATH_TEXT "
    "JSONB_INSERT JSONB_OBJECT JSONB_OBJECT_KEYS JSONB_PATH_EXISTS JSONB_PATH_MATCH "
    "JSONB_PATH_QUERY "
    "JSONB_PATH_QUERY_ARRAY JSONB_PATH_QUERY_FIRST JSONB_PRETTY JSONB_SET JSONB_SET_LAX "
    "JSONB_STRIP_NULLS "
    "JSONB_TO_RECORD JSONB_TO_RECORDSET JSONB_TYPEOF JSONB_POPULATE_RECORD "
    "JSONB_POPULATE_RECORDSET "
    "JSONB_PATH_EXISTS_TZ JSONB_PATH_MATCH_TZ JSONB_PATH_QUERY_TZ JSONB_PATH_QUERY_ARRAY_TZ "
    "JSONB_PATH_QUERY_FIRST_TZ "
    // Text search
    "PHRASETO_TSQUERY PLAINTO_TSQUERY SETWEIGHT TO_TSQUERY TO_TSVECTOR TS_HEADLINE TS_RANK "
    "TS_RANK_CD "
    "WEBSEARCH_TO_TSQUERY JSON_TO_TSVECTOR JSONB_TO_TSVECTOR NUMNODE QUERYTREE STRIP TS_DELETE "
    "TS_FILTER TSVECTOR_TO_ARRAY ARRAY_TO_TSVECTOR TSQUERY_PHRASE GET_CURRENT_TS_CONFIG TSQUERY "
    "TSVECTOR ";

// The functions behind operators and aggregates that are allowed, which the engine's own tests call
// by name: they compute what their operator or aggregate does.
constexpr std::string_view postgres_operator_functions =
    "JSONB_CONTAINS JSONB_CONTAINED JSONB_EXISTS JSONB_EXISTS_ANY JSONB_EXISTS_ALL JSONB_DELETE "
    "JSONB_DELETE_PATH JSONB_CONCAT JSONB_OBJECT_FIELD JSONB_OBJECT_FIELD_TEXT JSONB_ARRAY_ELEMENT "
    "JSONB_ARRAY_ELEMENT_TEXT TSQUERY_AND TSQUERY_OR TSQUERY_NOT TS_MATCH_VQ TS_MATCH_QV "
    "TS_MATCH_TT TS_MATCH_TQ TSQ_MCONTAINS TSQ_MCONTAINED TSVECTOR_CONCAT FLOAT8_ACCUM "
    "FLOAT8_COMBINE FLOAT8_REGR_ACCUM FLOAT8_REGR_COMBINE FLOAT8_AVG FLOAT8_VAR_POP "
    "FLOAT8_VAR_SAMP FLOAT8_STDDEV_POP FLOAT8_STDDEV_SAMP FLOAT8_REGR_SXX FLOAT8_REGR_SYY "
    "FLOAT8_REGR_SXY FLOAT8_REGR_AVGX FLOAT8_REGR_AVGY FLOAT8_REGR_R2 FLOAT8_REGR_SLOPE "
    "FLOAT8_REGR_INTERCEPT FLOAT8_COVAR_POP FLOAT8_COVAR_SAMP FLOAT8_CORR";

// find_built_in() reports these as Scalar, like other PostgreSQL functions. is_aggregate() is what
// recognises them, by looking up the name.
constexpr std::string_view postgres_aggregates =
    "ANY_VALUE ARRAY_AGG BIT_AND BIT_OR BIT_XOR BOOL_AND BOOL_OR CORR COVAR_POP COVAR_SAMP EVERY "
    "JSON_AGG "
    "JSON_OBJECT_AGG JSONB_AGG JSONB_OBJECT_AGG MODE PERCENTILE_CONT PERCENTILE_DISC RANGE_AGG "
    "REGR_AVGX "
    "REGR_AVGY REGR_COUNT REGR_INTERCEPT REGR_R2 REGR_SLOPE REGR_SXX REGR_SXY REGR_SYY STDDEV "
    "RANGE_INTERSECT_AGG "
    "STDDEV_POP "
    "STDDEV_SAMP STRING_AGG VAR_POP VAR_SAMP VARIANCE";

// Kept free of aggregates, which find_built_in() looks up separately for MySQL so that it can
// report their kind. SLEEP, GET_LOCK and LOAD_FILE are absent because they sleep, take a lock and
// read a file.
constexpr std::string_view mysql_scalars =
    // Conditionals and numbers
    "CONCAT CONCAT_WS OCTET_LENGTH GREATEST LEAST IF IFNULL ISNULL NVL VALUES VALUE BIT_COUNT CONV "
    "COT CRC32 LOG2 RAND TRUNCATE "
    "UUID "
    "VERSION DATABASE SCHEMA "
    // Text and bytes
    "ASCII BIN BIT_LENGTH CHAR CHAR_LENGTH CHARACTER_LENGTH CHARSET COLLATION ELT FIELD "
    "FIND_IN_SET "
    "FROM_BASE64 HEX INSERT INSTR LCASE LEFT LOCATE LPAD MAKE_SET MD5 MID OCT ORD QUOTE "
    "REGEXP_INSTR "
    "REGEXP_LIKE REGEXP_REPLACE REGEXP_SUBSTR REPEAT REVERSE RIGHT RPAD SHA SHA1 SHA2 SOUNDEX "
    "SPACE STRCMP "
    "SUBSTRING_INDEX TO_BASE64 TO_CHAR UCASE UNHEX BIN_TO_UUID UUID_TO_BIN INET_ATON INET_NTOA "
    "INET6_ATON "
    "INET6_NTOA IS_IPV4 IS_IPV6 IS_IPV4_COMPAT IS_IPV4_MAPPED EXPORT_SET NVL2 CHR COMPRESS "
    "UNCOMPRESS UNCOMPRESSED_LENGTH RANDOM_BYTES SYS_GUID NATURAL_SORT_KEY COERCIBILITY SFORMAT "
    "CRC32C AES_ENCRYPT AES_DECRYPT ENCODE DECODE PASSWORD OLD_PASSWORD WEIGHT_STRING LENGTHB "
    "DECODE_HISTOGRAM "
    // Dates and times
    "ADDDATE ADDTIME CONVERT_TZ CURDATE CURRENT_DATE CURRENT_TIME CURRENT_TIMESTAMP CURTIME "
    "DATE_ADD "
    "ADD_MONTHS DATE_FORMAT DATE_SUB DATEDIFF DAY DAYNAME DAYOFMONTH DAYOFWEEK DAYOFYEAR FROM_DAYS "
    "FROM_UNIXTIME HOUR "
    "LAST_DAY LOCALTIME LOCALTIMESTAMP MAKEDATE MAKETIME MICROSECOND MINUTE MONTH MONTHNAME NOW "
    "PERIOD_ADD "
    "PERIOD_DIFF QUARTER SEC_TO_TIME SECOND STR_TO_DATE SUBDATE SUBTIME SYSDATE TIME TIME_FORMAT "
    "TIME_TO_SEC TIMEDIFF TIMESTAMP GET_FORMAT TO_DAYS TO_SECONDS UNIX_TIMESTAMP UTC_DATE UTC_TIME "
    "UTC_TIMESTAMP WEEK "
    "WEEKDAY WEEKOFYEAR YEAR YEARWEEK "
    // JSON and geometry
    "JSON_ARRAY JSON_ARRAY_APPEND JSON_ARRAY_INSERT JSON_CONTAINS JSON_CONTAINS_PATH JSON_DEPTH "
    "JSON_EXISTS "
    "JSON_EXTRACT JSON_INSERT JSON_KEYS JSON_LENGTH JSON_MERGE JSON_MERGE_PATCH "
    "JSON_MERGE_PRESERVE "
    "JSON_OVERLAPS JSON_PRETTY JSON_QUERY JSON_QUOTE JSON_REMOVE JSON_REPLACE JSON_SEARCH JSON_SET "
    "JSON_TYPE JSON_UNQUOTE JSON_VALID JSON_VALUE JSON_DETAILED JSON_LOOSE JSON_COMPACT "
    "JSON_NORMALIZE JSON_EQUALS POINT ST_ASTEXT ST_ASGEOJSON ST_CONTAINS "
    "ST_DISTANCE "
    "ST_DISTANCE_SPHERE ST_GEOMFROMTEXT ST_WITHIN ST_X ST_Y ST_AREA ST_ASBINARY ST_ASWKB ST_ASWKT "
    "ST_BOUNDARY ST_BUFFER ST_CENTROID ST_CONVEXHULL ST_CROSSES ST_DIFFERENCE ST_DIMENSION "
    "ST_DISJOINT ST_ENDPOINT ST_ENVELOPE ST_EQUALS ST_EXTERIORRING ST_GEOMFROMWKB "
    "ST_GEOMFROMGEOJSON ST_GEOMETRYN ST_GEOMETRYTYPE ST_INTERIORRINGN ST_INTERSECTION "
    "ST_INTERSECTS ST_ISCLOSED ST_ISEMPTY ST_ISRING ST_ISSIMPLE ST_LENGTH ST_LINEFROMTEXT "
    "ST_NUMGEOMETRIES ST_NUMINTERIORRINGS ST_NUMPOINTS ST_OVERLAPS ST_POINTFROMTEXT "
    "ST_POLYFROMTEXT ST_POINTN ST_POINTONSURFACE ST_RELATE ST_SRID ST_STARTPOINT "
    "ST_SYMDIFFERENCE ST_TOUCHES ST_UNION ST_POINTFROMWKB MBRCONTAINS MBRDISJOINT MBREQUALS "
    "MBRINTERSECTS MBROVERLAPS MBRTOUCHES MBRWITHIN LINESTRING POLYGON MULTIPOINT MULTILINESTRING "
    "MULTIPOLYGON GEOMETRYCOLLECTION";

// With aggregates_everywhere, these are the names for which find_built_in() gives the kind
// Aggregate, and it does so on MySQL alone.
constexpr std::string_view mysql_aggregates =
    "ANY_VALUE BIT_AND BIT_OR BIT_XOR GROUP_CONCAT GROUPING JSON_ARRAYAGG JSON_OBJECTAGG MEDIAN "
    "PERCENTILE_CONT PERCENTILE_DISC STD STDDEV STDDEV_POP STDDEV_SAMP VAR_POP VAR_SAMP VARIANCE";

constexpr std::string_view sqlite_aggregates =
    "GROUP_CONCAT STRING_AGG TOTAL JSON_GROUP_ARRAY JSON_GROUP_OBJECT";

// GLOB and LIKE are here as the function spellings of their operators. GENERATE_SERIES, JSON_EACH
// and JSON_TREE yield rows, and table_function_columns() gives their column names, so a table
// function added here may need a case there too.
constexpr std::string_view sqlite_functions =
    "ACOSH ASINH ATANH CHAR COSH DATETIME GLOB HEX IFNULL IIF INSTR JULIANDAY LIKE LIKELY UNLIKELY "
    "LIKELIHOOD "
    "LOG2 PRINTF "
    "QUOTE RANDOM RANDOMBLOB SINH SOUNDEX SQLITE_VERSION STRFTIME TANH TIME "
    "TRUNC "
    "TYPEOF UNICODE UNIXEPOCH ZEROBLOB GENERATE_SERIES JSON JSON_ARRAY JSON_ARRAY_LENGTH "
    "JSON_EACH "
    "JSON_EXTRACT JSON_INSERT JSON_PATCH JSON_QUOTE JSON_REMOVE "
    "JSON_REPLACE JSON_SET JSON_TREE JSON_TYPE JSON_VALID SQLITE_SOURCE_ID";

// The columns of a function that stands as a table in PostgreSQL. The cases go by `built_in`, so a
// function that only the policy allows, whose `built_in` stays empty, falls through to a single
// column named after the alias.
std::vector<sql::Name> postgres_columns(const sql::Call& call, sql::Name alias) {
  const sql::Word name = call.built_in;
  // The prefix covers JSONB as well, and "_EACH" the _TEXT variants: JSON_EACH and JSONB_EACH_TEXT
  // both give a key and a value.
  if (name.starts_with("JSON") && name.contains("_EACH")) return {"key", "value"};
  // The final S matters: JSONB_ARRAY_ELEMENT, the function behind an operator, returns one value
  // and is named by the alias instead.
  if (name.starts_with("JSON") && name.contains("_ARRAY_ELEMENTS")) return {"value"};
  // Only the expressions among the pieces are arguments; a piece may also be a word of the syntax,
  // which mustn't be counted.
  const auto arrays = std::ranges::count_if(
      call.arguments.pieces,
      [](const sql::Phrase::Piece& piece) { return std::holds_alternative<sql::Expr*>(piece); });
  // UNNEST(a, b) gives one column for each array, here {"unnest", "unnest"}, while UNNEST(a) gives
  // one column that takes the alias.
  return name == "UNNEST" && arrays > 1 ? std::vector<sql::Name>(arrays, "unnest")
                                        : std::vector{alias};
}

/// A built-in of the dialect, as the lists spell it.
struct BuiltIn {
  // The list's own spelling, in capitals, whatever case the statement used. allow_function()
  // copies it into the call, so that later tests can compare with "MIN" or "RAND" directly.
  sql::Word name;
  FunctionKind kind = FunctionKind::Scalar;
  /// The SQLite library that has it first; 0 for all.
  int since = 0;
};

// Looks a bare name up in the dialect's lists, and gives nothing for one that isn't there. It
// checks neither the schema nor the SQLite version: both callers must compare `since` themselves
// before they accept the name.
std::optional<BuiltIn> find_built_in(model::Dialect dialect, std::string_view name) {
  static const WordSet postgres{everywhere, aggregates_everywhere, postgres_functions,
                                postgres_operator_functions, postgres_aggregates};
  static const WordSet sqlite{everywhere, aggregates_everywhere, sqlite_functions,
                              sqlite_aggregates};
  // Holds no aggregates, so COUNT is found on MySQL only through the set below.
  static const WordSet mysql{everywhere, mysql_scalars};
  static const WordSet aggregates{aggregates_everywhere, mysql_aggregates};
  if (dialect == Sqlite) {
    // Must run before the general lookup, which would find STRING_AGG without its version.
    for (const auto& [later, since] : later_sqlite_functions) {
      if (base::ascii::equal_ignoring_case(name, later.text())) return BuiltIn{later, {}, since};
    }
  }
  if (dialect == MySql) {
    if (const auto found = aggregates.find(name)) return BuiltIn{*found, FunctionKind::Aggregate};
  }
  const WordSet& functions = dialect == Postgres ? postgres : dialect == MySql ? mysql : sqlite;
  if (const auto found = functions.find(name)) return BuiltIn{*found};
  return std::nullopt;
}

}  // namespace

// Settles whether a call may run, trying the built-ins first, then the policy's own functions, and
// refusing the rest. It also fills in `call.built_in`, on which is_aggregate(), numbers_rows() and
// the other tests of a call below rely, so it has to run before them.
FunctionKind allow_function(const model::DialectSettings& settings, const model::Policy& policy,
                            sql::Call& call) {
  const model::Dialect dialect = settings.dialect;
  // Set already for a call such as CAST or TRIM, or one that came through here before. The answer
  // is then Scalar without a lookup, so a MySQL aggregate is reported as one only the first time.
  if (!call.built_in.empty()) return FunctionKind::Scalar;

  const auto [schema, name] = call.function;
  // PostgreSQL folds an unquoted name, so one with capitals was quoted and names another function.
  const bool may_be_built_in =
      dialect != Postgres || std::ranges::none_of(name, base::ascii::is_upper);
  // `lower(x)` and, on PostgreSQL, `pg_catalog.lower(x)` are looked up as built-ins.
  // `public.lower(x)` names someone's own function, which only the policy can allow.
  if (may_be_built_in && (schema.empty() || (dialect == Postgres && schema == "pg_catalog"))) {
    if (const auto found = find_built_in(dialect, name)) {
      // A `since` of 0 lets a function pass on any version. One that is too new is refused at
      // once, without a look at the policy's functions: on SQLite 3.40 UNHEX is refused even if
      // the policy lists that name.
      if (settings.sqlite_version < found->since) {
        // For 3041000 the divisions give 3 and 3041 % 1000 = 41, so the message says 3.41.
        sql::refuse(fmt::format("function {} needs SQLite {}.{} or later", base::debug_quoted(name),
                                found->since / 1000000, found->since / 1000 % 1000),
                    "Write it with the functions and operators of this SQLite.");
      }
      call.built_in = found->name;
      return found->kind;
    }
  }
  // The schema is part of the name compared, so a call of `app.slug` matches the policy's
  // "app.slug" but not a plain "slug".
  const std::string written =
      schema.empty() ? std::string(name) : fmt::format("{}.{}", schema, name);
  for (const std::string& extra : policy.extra_functions) {
    // On PostgreSQL, a quoted name in another case is another function.
    const bool matches = dialect == Postgres
                             ? written == extra || written == base::ascii::to_lower(extra)
                             : base::ascii::equal_ignoring_case(written, extra);
    // `built_in` stays empty, so the tests below that need a known function answer false for this
    // call.
    if (matches) return FunctionKind::Unknown;
  }
  // Nothing is returned after this, so refuse() must not come back.
  sql::refuse(fmt::format("function {} is not allowed", base::debug_quoted(written)),
              "Use built-in functions that only compute on their arguments, or ask the developer "
              "to allow this one.");
}

// Whether the call folds a group of rows into one value. With OVER it gives a value for each row
// instead, and an empty `built_in` means a function whose nature isn't known here; both answer
// false.
bool is_aggregate(model::Dialect dialect, const sql::Call& call) {
  // The dialects' lists can be joined because allow_function() sets `built_in` only to a name that
  // the call's own dialect has: MEDIAN never gets this far on SQLite.
  static const WordSet aggregates{aggregates_everywhere, mysql_aggregates, postgres_aggregates,
                                  sqlite_aggregates};
  if (call.over || call.built_in.empty() || !aggregates.find(call.built_in)) return false;
  // SQLite's min and max of several arguments compare them.
  const auto arguments = std::ranges::count_if(call.arguments.pieces, [](const auto& piece) {
    return std::holds_alternative<sql::Expr*>(piece);
  });
  // On SQLite MAX(a) is an aggregate and MAX(a, b) is not, while GROUP_CONCAT(a, ',') stays one
  // with its two arguments.
  return dialect != Sqlite || arguments <= 1 || (call.built_in != "MIN" && call.built_in != "MAX");
}

// Aggregates whose result can change with the order in which rows reach them, because they string
// values together or pick one. COUNT and MAX are left out, since they come out the same in any
// order.
bool orders_its_input(const sql::Call& call) {
  static const WordSet ordered{
      "ARRAY_AGG STRING_AGG JSON_AGG JSONB_AGG JSON_OBJECT_AGG JSONB_OBJECT_AGG GROUP_CONCAT "
      "JSON_ARRAYAGG JSON_OBJECTAGG JSON_GROUP_ARRAY JSON_GROUP_OBJECT ANY_VALUE"};
  return !call.built_in.empty() && ordered.find(call.built_in).has_value();
}

// NOW is left out for both engines: PostgreSQL holds it still for the transaction and MySQL for
// the statement, so it can't tell one row from the next. SQLite always gets false.
bool reads_clock_per_row(model::Dialect dialect, const sql::Call& call) {
  if (dialect == Postgres)
    return call.built_in == "CLOCK_TIMESTAMP" || call.built_in == "TIMEOFDAY";
  // A UUID of MySQL's holds the time, and a counter where the time is the same.
  return dialect == MySql &&
         (call.built_in == "SYSDATE" || call.built_in == "UUID" || call.built_in == "SYS_GUID");
}

bool draws_per_row(model::Dialect dialect, const sql::Call& call) {
  // Seeded or not: the session's sequence is known once two of its numbers are. SQLite's random()
  // draws from the system's generator, which no query can read back.
  return dialect == MySql && call.built_in == "RAND";
}

// Whether two calls written alike may give different values. It takes a name rather than a bound
// call, and knows NEXTVAL and UUID_SHORT although the lists above leave them out. The policy's own
// functions count as well, since nothing here tells what they do.
bool gives_each_call_its_own(model::Dialect dialect, const model::Policy& policy,
                             std::string_view name) {
  static const WordSet postgres{"RANDOM GEN_RANDOM_UUID CLOCK_TIMESTAMP TIMEOFDAY NEXTVAL"},
      mysql{"RAND UUID UUID_SHORT RANDOM_BYTES SYS_GUID SYSDATE"}, sqlite{"RANDOM RANDOMBLOB"};
  const WordSet& drawn = dialect == Postgres ? postgres : dialect == MySql ? mysql : sqlite;
  // Both sides are raised to capitals, the spelling of the sets. On PostgreSQL this also treats
  // "Slug" and "slug" as one function, unlike allow_function(), so a doubtful name answers true.
  const std::string upper = base::ascii::to_upper(name);
  return drawn.contains(upper) ||
         std::ranges::any_of(policy.extra_functions, [&](const std::string& own) {
           return base::ascii::to_upper(own) == upper;
         });
}

// Window functions that can tell tied rows apart, so their values depend on the order the engine
// gives the ties. RANK, DENSE_RANK, PERCENT_RANK and CUME_DIST are left out because tied rows
// share their result: two rows tied for first are both RANK 1, but ROW_NUMBER 1 and 2.
bool numbers_rows(const sql::Call& call) {
  static const WordSet numbering{"ROW_NUMBER NTILE LAG LEAD FIRST_VALUE LAST_VALUE NTH_VALUE"};
  return call.over && !call.built_in.empty() && numbering.find(call.built_in).has_value();
}

// The names of the columns that a function gives when it stands as a table. An empty list means
// that none are known here, as for MySQL; only PostgreSQL makes use of the alias.
std::vector<sql::Name> table_function_columns(model::Dialect dialect, const sql::Call& call,
                                              sql::Name alias) {
  if (dialect == Postgres) return postgres_columns(call, alias);
  if (dialect == MySql) return {};
  if (call.built_in == "GENERATE_SERIES") return {"value"};
  if (call.built_in != "JSON_EACH" && call.built_in != "JSON_TREE") return {};
  // In the order in which SQLite's `SELECT *` shows them. The hidden columns `json` and `root`
  // aren't listed.
  return {"key", "value", "type", "atom", "id", "parent", "fullkey", "path"};
}

}  // namespace quillet_policy::analyze

namespace quillet_policy {

// Asks the same lists as allow_function(), but for a name alone: it refuses nothing, ignores the
// policy's own functions and doesn't treat capitals on PostgreSQL as a sign of quoting. It has to
// stay in this source file, because find_built_in() is in an unnamed namespace.
bool is_harmless_function(const model::DialectSettings& settings, std::string_view name) {
  const auto found = analyze::find_built_in(settings.dialect, name);
  return found && settings.sqlite_version >= found->since;
}

}  // namespace quillet_policy
