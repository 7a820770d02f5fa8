// The parser's entry: the statements of a text, split at semicolons, and the families of
// statements that agents may not send, refused with a hint of what to send instead.
#include "quillet_policy/sql/parser.h"

#include <fmt/core.h>

#include "quillet_policy/sql/grammar.h"

namespace quillet_policy::sql {
namespace {

// Looks only at the word where a statement starts, so it must run before anything of that
// statement is read. When no family has the word, the cursor hasn't moved and parsing goes on.
void refuse_unsupported_statement(Cursor& in) {
  struct Family {
    WordSet first_words;
    const char* hint;
  };
  // Each set is one string of words parted by blanks. Adjacent literals join without one, so a set
  // wrapped over several lines needs a blank at the end of each piece, or CHECKPOINT and FLUSH
  // would become a single word.
  static const Family families[] = {
      {{"BEGIN START COMMIT ROLLBACK END ABORT SAVEPOINT RELEASE XA LOCK UNLOCK"},
       "Each call runs in its own transaction; send just the statements."},
      {{"SET RESET USE PRAGMA DISCARD ATTACH DETACH LISTEN UNLISTEN NOTIFY"},
       "The session can't be changed. Use list_tables and describe_table to look at the schema."},
      {{"SHOW DESCRIBE DESC HELP"}, "Use list_tables and describe_table to look at the schema."},
      {{"EXPLAIN ANALYZE"}, "Run the statement itself; list_tables gives approximate row counts."},
      {{"COPY LOAD IMPORT HANDLER"}, "Read rows with SELECT and write them with INSERT."},
      {{"CALL DO PREPARE EXECUTE DEALLOCATE DECLARE FETCH MOVE CLOSE"},
       "Send the SELECT, INSERT, UPDATE or DELETE statements themselves."},
      {{"MERGE"}, "Use INSERT with an upsert clause, or UPDATE and DELETE."},
      {{"GRANT REVOKE COMMENT VACUUM REINDEX CLUSTER REFRESH OPTIMIZE REPAIR CHECK CHECKSUM "
        "CHECKPOINT "
        "FLUSH KILL INSTALL UNINSTALL SHUTDOWN"},
       "Ask the developer to run it."},
  };
  for (const Family& family : families) {
    if (Word word = in.accept_any(family.first_words); !word.empty()) {
      refuse(fmt::format("{} statements are not allowed", word.text()), family.hint);
    }
  }
}

}  // namespace

std::vector<Statement> parse(std::string_view text, const model::DialectSettings& settings,
                             Arena& arena, Budget* budget) {
  Cursor in(text, settings, arena, budget);
  std::vector<Statement> statements;
  while (!in.at(Token::Kind::End)) {
    // Empty statements are skipped, so `;;SELECT 1;` gives one statement.
    if (in.accept(";")) continue;
    refuse_unsupported_statement(in);
    statements.push_back(at_schema_change(in) ? parse_schema_change(in) : parse_data_statement(in));
    // A statement parser stops at the first thing it can't use, and this is where such a leftover
    // is caught, for instance an ORDER BY after a PostgreSQL UPDATE.
    if (!in.at(Token::Kind::End) && !in.accept(";")) in.fail("the end of the statement");
  }
  // Reached with an empty list when the text is blank or holds nothing but semicolons; refusing
  // here lets callers rely on a first statement.
  if (statements.empty())
    refuse("there is no statement to run", "Send at least one SQL statement.");
  return statements;
}

}  // namespace quillet_policy::sql
