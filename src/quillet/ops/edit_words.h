// What the grid says of an edit once the database has answered: its words for each way a write
// can end, and why one reached fewer rows than it was given.
#pragma once

#include <string>

#include "quillet/model/backend.h"
#include "quillet/model/messages.h"

namespace quillet::ops {

/// The words of one kind of edit.
struct EditWords {
  const char* done;
  const char* failed;
  /// Rows that the write left, still there by their keys: a trigger that gave no row back, or a
  /// rule that put something else in the write's place.
  const char* left;
  /// A write that reached no row. By key: another session changed the key or took the row away.
  const char* gone;
  /// A write that reached its row, which holds another value than the one written.
  const char* altered = "";
};

EditWords words_for(model::msg::Edit edit);

/// Why a write didn't reach every row it was given. Only a delete is given more than one, and may
/// reach some.
std::string shortfall(const EditWords& words, const model::Written& written);

}  // namespace quillet::ops
