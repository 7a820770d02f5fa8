/*
 * Holds what the grid can say of each kind of edit, and explains a write that fell short. Fixed
 * sentences serve when no row was reached for a single reason; a mixed outcome gets a text built
 * from the counts.
 */
#include "quillet/ops/edit_words.h"

#include <utility>

#include <fmt/core.h>

namespace quillet::ops {
namespace {

using model::Written;
using model::msg::Edit;

constexpr const char* kStoredAnother =
    "The database stored another value: a trigger, rule or the column's type changed it.";

}  // namespace

EditWords words_for(Edit edit) {
  switch (edit) {
    case Edit::SaveCell:
      return {"Cell saved", "Couldn't save the cell",
              "The database left the row as it was: a trigger or rule of the table skipped the "
              "change.",
              "The row is no longer there: it was changed or deleted since it was loaded.",
              kStoredAnother};
    case Edit::AddRow:
      // The fourth text is empty because an added row has no earlier row to be missing.
      return {"Row added", "Couldn't add the row",
              "The database added no row: a trigger or rule of the table skipped it.", "",
              kStoredAnother};
    case Edit::DeleteRows:
      // `altered` keeps its empty default, as a delete writes no value that could be stored
      // differently.
      return {"Rows deleted", "Couldn't delete the rows",
              "The database deleted no row: a trigger or rule of the table skipped the delete.",
              "The rows are no longer there: they were changed or deleted since they were loaded."};
  }
  std::unreachable();
}

std::string shortfall(const EditWords& words, const Written& written) {
  // Also the answer when all three counts are 0.
  if (written.rows == 0 && written.gone == 0) return words.left;
  if (written.rows == 0 && written.left == 0) return words.gone;
  const auto rows = [](std::uint64_t count) {
    return fmt::format("{} {}", count, count == 1 ? "row" : "rows");
  };
  // With 3 rows deleted, 1 left and 2 gone, this starts "3 rows of 6 deleted.", and the sentences
  // for the 1 and the 2 follow. A count of 0 adds no sentence.
  std::string why = fmt::format("{} of {} deleted.", rows(written.rows),
                                written.rows + written.left + written.gone);
  if (written.left > 0) {
    why += fmt::format(" The database left {} as {}: a trigger or rule of the table skipped {}.",
                       rows(written.left), written.left == 1 ? "it was" : "they were",
                       written.left == 1 ? "it" : "them");
  }
  if (written.gone > 0) {
    why += fmt::format(" {} no longer there: changed or deleted since {} loaded.",
                       written.gone == 1 ? "1 row is" : rows(written.gone) + " are",
                       written.gone == 1 ? "it was" : "they were");
  }
  return why;
}

}  // namespace quillet::ops
