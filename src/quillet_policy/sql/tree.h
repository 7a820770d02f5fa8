// One tree for the three dialects. Nodes live in an Arena; a null pointer or an empty name means
// that the part is absent. The analyzer rewrites the tree in place, and the printer prints it.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "quillet_policy/sql/word.h"

namespace quillet_policy::sql {

struct Expr;
struct Query;
struct JoinChain;
struct Insert;
struct Update;
struct Delete;
struct SchemaChange;

/// An identifier, unquoted and folded. Always printed in quotes.
using Name = std::string_view;

struct ObjectName {
  Name schema;
  Name name;
};

/// A name that stands for no data: a collation, a constraint, a named argument.
struct Label {
  Name name;
};

struct TypeName;

// ---- Expressions

/// Words and operands in the order they were written.
///
/// Operators stay in one flat run, and no parenthesis is added or dropped, so the engine binds them
/// exactly as it would have in the original. The rules treat all operands alike and need no more.
struct Phrase {
  enum class Form : std::uint8_t {
    Operators,
    Parentheses,
    Row,
    Array,
    Case,
    Exists,
    Cast,  ///< `x::type` or `type 'text'`
    Subscript,
    Grouping,  ///< ROLLUP, CUBE or GROUPING SETS
    Field,     ///< `(composite).field` or `(composite).*`
  };
  using Piece = std::variant<Word, Label, Expr*, TypeName*>;

  Form form = Form::Operators;
  /// On the heap unless made with the arena's resource, as a long list is.
  std::pmr::vector<Piece> pieces;

  void add(auto... more) { (pieces.emplace_back(more), ...); }

  bool has_word(std::size_t index, Word word) const {
    const Word* found = index < pieces.size() ? std::get_if<Word>(&pieces[index]) : nullptr;
    return found && *found == word;
  }
  /// Whether this is `operand COLLATE name`, or `operand COLLATE schema.name`.
  bool is_collation() const {
    return (pieces.size() == 3 || (pieces.size() == 5 && has_word(3, "."))) &&
           has_word(1, "COLLATE");
  }
};

struct TypeName {
  Word built_in;     ///< Such as "DOUBLE PRECISION".
  Name result_name;  ///< What PostgreSQL calls a column cast to it.
  ObjectName custom;
  /// Whether `custom` is PostgreSQL's own name of a built-in type, such as `"numeric"`.
  bool is_catalog_type = false;
  Phrase modifiers;  ///< Between parentheses.
  Phrase suffix;     ///< Such as "WITH TIME ZONE" or "[]".
};

struct Literal {
  enum class Kind : std::uint8_t { Number, String, Boolean, Null, Keyword };

  Kind kind;
  std::string_view text;
  /// A string written `N'...'`: PostgreSQL's is a blank-padded character value, and MySQL's is in
  /// the national character set.
  bool is_national = false;
};

struct ColumnRef {
  ObjectName table;
  Name name;
  /// SQLite's bare `"word"`, which is a string wherever it names no column.
  bool may_be_string = false;
};

/// `*` or `table.*`
struct Star {
  ObjectName table;
};

struct SortKey {
  Expr* expr;
  Word direction;
  Word nulls;
};

struct Window {
  Name base;
  bool is_reference = false;  ///< `OVER base`, without parentheses.
  /// The base was written without quotes. SQLite tells windows apart by their names as written,
  /// quotes and all, and names an undefined one so.
  bool is_base_bare = false;
  std::vector<Expr*> partition_by;
  std::vector<SortKey> order_by;
  Phrase frame;
};

struct Call {
  ObjectName function;
  /// How to print the name, once it is known to be syntax or an allowed built-in.
  Word built_in;
  Phrase arguments;
  std::vector<SortKey> order_by;
  Phrase trailer;  ///< SEPARATOR and LIMIT, after the ordering.
  std::vector<SortKey> within_group;
  Expr* filter = nullptr;
  Window* over = nullptr;
};

struct Subquery {
  Query* query;
};

struct Expr : std::variant<Literal, ColumnRef, Star, Phrase, Call*, Subquery> {
  using variant::variant;

  template <class Node>
  Node* as() {
    return std::get_if<Node>(this);
  }
  template <class Node>
  const Node* as() const {
    return std::get_if<Node>(this);
  }
};

/// The expression inside any number of parentheses.
inline Expr* without_parentheses(Expr* expr) {
  for (Phrase* phrase;
       (phrase = expr->as<Phrase>()) && phrase->form == Phrase::Form::Parentheses;) {
    expr = std::get<Expr*>(phrase->pieces[1]);
  }
  return expr;
}

// ---- Queries

struct ColumnAlias {
  Name name;
  TypeName* type = nullptr;
};

struct TableRef {
  /// One function of PostgreSQL's ROWS FROM, with the column definition list that a function
  /// returning records needs.
  struct Member {
    Call* call;
    std::vector<ColumnAlias> columns;
  };

  struct Function {
    Call* call;
    bool with_ordinality = false;
    std::vector<Name> declared_columns;  ///< JSON_TABLE's.
    /// ROWS FROM's functions, whose rows stand side by side; `call` is the first one's.
    std::vector<Member> rows_from;
  };

  std::variant<ObjectName, Query*, Function, JoinChain*> source;
  bool only = false;
  bool lateral = false;
  Name alias;
  std::vector<ColumnAlias> columns;
  /// SQLite's "INDEXED BY", with the index, or "NOT INDEXED". It steers the order of rows.
  Word index_hint;
  Name index;
  /// MySQL's USE INDEX, which only the guard writes: the engine may read the table through these
  /// indexes alone, or whole.
  bool limits_indexes = false;
  std::vector<Name> usable_indexes;
};

struct Join {
  enum class Kind : std::uint8_t { Comma, Cross, Inner, Straight, Left, Right, Full };

  Kind kind = Kind::Inner;
  bool natural = false;
  TableRef table;
  Expr* on = nullptr;
  std::vector<Name> using_columns;
  Name using_alias;  ///< PostgreSQL's name for the USING columns alone.
};

struct JoinChain {
  TableRef first;
  std::vector<Join> joins;
};

using From = std::vector<JoinChain>;

struct SelectItem {
  Expr* expr;
  Name alias;
  std::string_view source;  ///< As written, since MySQL and SQLite name the column after it.
  /// Aliased as the empty name, which MySQL and SQLite give the column; an empty `alias` is none.
  bool has_empty_alias = false;
};

struct NamedWindow {
  Name name;
  Window* window;
  bool is_bare = false;  ///< The name was written without quotes (`Window::is_base_bare`).
};

struct Select {
  bool distinct = false;
  std::vector<Expr*> distinct_on;
  std::vector<SelectItem> items;
  From from;
  bool from_dual = false;
  Expr* where = nullptr;
  std::vector<Expr*> group_by;
  bool group_by_distinct = false;  ///< Drops repeated grouping sets.
  bool with_rollup = false;
  Expr* having = nullptr;
  std::vector<NamedWindow> windows;
};

struct Values {
  Word row_keyword;
  std::vector<std::vector<Expr*>> rows;
};

using Statement = std::variant<Query*, Insert*, Update*, Delete*, SchemaChange*>;

/// PostgreSQL's `SEARCH DEPTH FIRST BY a SET ordinal` on a recursive query.
struct Search {
  Word order;
  std::vector<Name> by;
  Name set;
};

/// PostgreSQL's `CYCLE a SET is_cycle [TO x DEFAULT y] USING path` on a recursive query.
struct Cycle {
  std::vector<Name> columns;
  Name set;
  Expr* mark = nullptr;
  Expr* no_mark = nullptr;
  Name path;
};

struct Cte {
  Name name;
  std::vector<ColumnAlias> columns;
  Word materialization;
  Statement body;
  std::optional<Search> search;
  std::optional<Cycle> cycle;
};

struct With {
  bool recursive = false;
  std::vector<Cte> ctes;
};

struct Query {
  struct Term {
    Word set_operator;  ///< Joins it to the terms before it.
    std::variant<Select*, Values*, Query*> body;
  };

  With with;
  std::vector<Term> terms;
  std::vector<SortKey> order_by;
  Phrase limit;
};

// ---- Writes

struct Assignment {
  std::vector<ColumnRef> targets;
  bool is_row = false;  ///< `(a, b) = ...`
  Expr* value;
};

struct Upsert {
  std::vector<Expr*> target;
  Expr* target_where = nullptr;
  Name constraint;
  std::vector<Assignment> set;  ///< None for DO NOTHING.
  Expr* where = nullptr;
};

/// What INSERT, UPDATE and DELETE have in common.
struct Write {
  With with;
  Word verb;              ///< With its modifiers, such as "INSERT OR IGNORE".
  bool replaces = false;  ///< Rows in the way are deleted.
  std::vector<SelectItem> returning;
};

struct Insert : Write {
  TableRef table;
  std::vector<Name> columns;
  Query* source = nullptr;  ///< None for a row of defaults.
  Name row_alias;           ///< MySQL's name for the row that was to be inserted.
  std::vector<Upsert> upserts;
};

/// The rows that an UPDATE or DELETE applies to.
struct Rows {
  /// One table, except on MySQL, where the other tables are joined in here.
  From tables;
  From others;  ///< UPDATE's FROM, DELETE's USING.
  Expr* where = nullptr;
  std::vector<SortKey> order_by;
  Phrase limit;
};

struct Update : Write {
  Rows rows;
  std::vector<Assignment> set;
};

struct Delete : Write {
  Rows rows;
  std::vector<ObjectName> targets;  ///< MySQL's `DELETE a, b FROM ...`.
};

// ---- Schema changes

/// A schema change as the words that were written, with every table, column and expression in it
/// marked by what the statement does to it. Columns belong to the table mentioned last.
struct SchemaChange {
  struct Table {
    enum class Role : std::uint8_t { Created, Replaced, Altered, Emptied, Dropped, NewName };

    Role role;
    ObjectName name;
    bool if_not_exists = false;
    bool unqualified = false;  ///< The engine takes no schema in this place.
  };

  struct Column {
    enum class Role : std::uint8_t { Added, Altered, Dropped, Renamed, NewName };

    Role role;
    Name name;
  };

  struct ForeignKey {
    ObjectName table;
    std::vector<Name> columns;
  };

  /// An existing index or constraint, whose columns the snapshot doesn't tell.
  struct Constraint {
    Name name;
  };

  /// An existing index named without its table, which the snapshot doesn't tell either.
  struct Index {
    ObjectName name;
  };

  struct IndexKey {
    Expr* expr;
  };

  /// The query of a view, or of a table made from one.
  struct Definition {
    Query* query;
    bool is_view;
  };

  using Piece = std::variant<Word, Label, Expr*, TypeName*, Table, Column, ForeignKey, Constraint,
                             Index, IndexKey, Definition>;

  std::vector<Piece> pieces;

  void add(auto... more) { (pieces.emplace_back(std::move(more)), ...); }
};

}  // namespace quillet_policy::sql
