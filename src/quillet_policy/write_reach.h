// What a checked write reaches, as far as its text and the schema settle it: the key whose every
// column its WHERE sets to one value, so that it changes one row at most, and the tables whose rows
// go with a deleted or re-keyed one through foreign keys that cascade. What can't be known from
// them is left unsaid.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quillet_data/schema.h"
#include "quillet_policy/model.h"
#include "quillet_policy/verdict.h"

namespace quillet_policy {

/// A key of the written table that the WHERE pins.
struct PinnedKey {
  /// Else a unique key whose columns hold no NULL.
  bool primary = false;
  std::vector<std::string> columns;
};

/// For an UPDATE or DELETE of one table whose WHERE is a chain of ANDs that sets each column of
/// its primary key, or of a unique key over columns that hold no NULL, equal to a constant. None
/// for any other statement, or where the statement can't be read again.
std::optional<PinnedKey> pinned_key(const verdict::PlannedStatement& statement,
                                    const model::DialectSettings& settings,
                                    const quillet_data::SchemaInfo& schema);

/// The tables whose rows a delete of rows of `table` deletes too, through foreign keys declared
/// ON DELETE CASCADE, and through theirs in turn: each once, nearest first, without `table`.
std::vector<model::TableId> deletes_cascade_to(const model::TableId& table,
                                               const quillet_data::SchemaInfo& schema);

/// The tables whose rows an UPDATE changes too, through foreign keys declared ON UPDATE CASCADE
/// that refer to columns it sets, and through theirs in turn as those keys change: each once,
/// nearest first, without the written table. None where the statement can't be read again.
std::vector<model::TableId> updates_cascade_to(const verdict::PlannedStatement& statement,
                                               const model::DialectSettings& settings,
                                               const quillet_data::SchemaInfo& schema);

}  // namespace quillet_policy
