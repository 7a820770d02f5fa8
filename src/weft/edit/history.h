#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "weft/edit/document.h"

namespace weft::edit {

/// The fixed end and the moving end of a selection.
struct Selection {
  std::size_t anchor = 0;
  std::size_t caret = 0;

  static constexpr Selection at(std::size_t offset) { return {offset, offset}; }

  constexpr bool collapsed() const { return anchor == caret; }
  constexpr ByteRange range() const {
    return anchor < caret ? ByteRange{anchor, caret} : ByteRange{caret, anchor};
  }

  bool operator==(const Selection&) const = default;
};

/// A model's content and selection at one moment. The document is shared, never copied.
struct Snapshot {
  std::shared_ptr<const Document> document;
  Selection selection;
};

/// The undo and redo steps of a model, within a budget.
class History {
 public:
  static constexpr std::size_t max_steps = 128;
  static constexpr std::size_t max_bytes = 1 << 20;

  /// Whether the next coalescing change may join the last step.
  bool is_open() const { return open_; }
  void close() { open_ = false; }

  /// Adds a step, or extends the open one when `coalesce` is set and typing went on from its end.
  void record(Snapshot before, Snapshot after, bool coalesce);
  /// Each gives the state to restore, if there is a step to take.
  std::optional<Snapshot> undo();
  std::optional<Snapshot> redo();

 private:
  struct Change {
    Snapshot before;
    Snapshot after;

    std::size_t bytes() const;
  };

  void evict();

  std::vector<Change> changes_;
  std::size_t applied_ = 0;  ///< the changes from here on were undone
  bool open_ = false;
};

}  // namespace weft::edit
