#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "base/wiping_string.h"
#include "weft/edit/document/document.h"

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

/// The undo and redo steps of a model, within a budget. A step keeps only the bytes it replaced
/// and the bytes that replaced them, so its cost does not grow with the text around it. The
/// budget is `max_bytes` and twice the text's size, and the newest step is kept even when it
/// alone exceeds it, so the last change can always be undone. Copies share their steps, so that
/// the copy an edit takes of a shared history costs nothing like a pasted script's step.
class History {
 public:
  static constexpr std::size_t max_steps = 128;
  static constexpr std::size_t max_bytes = 1 << 20;

  /// Whether the next coalescing change may join the last step.
  bool is_open() const { return open_; }
  void close() { open_ = false; }

  /// Adds a step, or extends the open one when `coalesce` is set and typing went on from its end.
  /// A `before` whose text is not where the history left off starts the history over.
  /// `known`, where the caller knows it, says where the texts differ, so that they need not be
  /// compared whole.
  void record(Snapshot before, Snapshot after, bool coalesce,
              std::optional<TextChange> known = std::nullopt);
  /// Each gives the state to restore from `current`, if there is a step to take. When `current`
  /// holds another text than the history left, the history no longer describes it and is emptied.
  std::optional<Snapshot> undo(const std::shared_ptr<const Document>& current);
  std::optional<Snapshot> redo(const std::shared_ptr<const Document>& current);

  std::size_t steps() const { return changes_.size(); }
  /// The estimated bytes the steps hold.
  std::size_t bytes() const;

 private:
  /// `removed`, at `start`, gave way to `inserted`.
  struct Splice {
    std::size_t start = 0;
    base::WipingString removed;
    base::WipingString inserted;
  };
  /// What a document holds besides its text; a plain one (no marks or soft breaks, default
  /// blocks) has none to keep.
  struct Formatting {
    std::vector<MarkRange> marks;
    std::vector<Block> blocks;
    std::vector<std::size_t> soft_breaks;

    bool operator==(const Formatting&) const = default;
  };
  struct Side {
    Selection selection;
    std::optional<Formatting> formatting;
  };
  struct Change {
    /// Applied in order from `before`, in reverse order from `after`.
    std::vector<Splice> splices;
    Side before;
    Side after;

    std::size_t bytes() const;
  };

  static Side side_of(const Snapshot& snapshot);
  static Splice splice_between(const Document& before, const Document& after);
  static Splice splice_of(const Document& before, const Document& after, TextChange change);
  static Document restored(base::WipingString text, const std::optional<Formatting>& formatting);
  static void join(std::vector<Splice>& splices, Splice next);
  bool left_at(const Document& document) const;
  /// The last step, copied first when another history shares it.
  Change& last_for_writing();
  void clear();
  void evict(std::size_t text_size);

  /// Shared with the copies of this history; a step that another holds is never changed.
  std::vector<std::shared_ptr<Change>> changes_;
  std::size_t applied_ = 0;  ///< the changes from here on were undone
  bool open_ = false;
  /// The document the history was left at: after the last change applied.
  std::shared_ptr<const Document> at_;
};

}  // namespace weft::edit
