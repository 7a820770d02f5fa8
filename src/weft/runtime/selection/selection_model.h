#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft/el/requests.h"
#include "weft/events/events.h"
#include "weft/runtime/host/action.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/selection/held_selection.h"
#include "weft/runtime/selection/selection_listeners.h"
#include "weft/runtime/selection/selection_seal.h"
#include "weft/runtime/state/press_clicks.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct DrawnTexts;

/// Bytes of one node's text.
struct SelectionRange {
  NodeIndex node = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct SelectionModelNeeds {
  const WindowEnv& env_;
  const Timeline& timeline_;
  const Invalidation& invalidation_;
  const CommitLedger& ledger_;
  EventSink& log_;
  const NodeTree& tree_;
  const LiveValues& live_values_;
  const PaintRecords& records_;
  const KeyboardState& keyboard_;
  const SelectableTexts& texts_;
};

/// The window's one text selection outside inputs. It follows its texts from commit to commit and
/// in and out of the windows of virtual lists, and is dropped when what it covers changes.
class SelectionModel : SelectionModelNeeds {
 public:
  explicit SelectionModel(SelectionModelNeeds needs) : SelectionModelNeeds(needs) {}

  /// Of the mounted texts, in tree order.
  std::vector<SelectionRange> ranges() const;
  /// Null when nothing is selected. Cheap while nothing changed: every transaction asks.
  std::shared_ptr<const el::TextSelection> snapshot() const;

  /// The reports for listeners whose selection differs from what they were last told.
  std::vector<action::SelectionChange> take_changes();
  void apply_request(const el::SelectRequest& request);

  /// The select-all key, outside any input; answers whether it selected anything.
  bool select_all();
  /// The copy key, outside any input; answers whether there was anything to copy.
  bool copy(el::Tx& tx);

  // The pointer, at window points.

  /// A primary press starts a selection, and its drag, in a selectable `text`; a press anywhere
  /// else drops the selection.
  void press(std::optional<NodeIndex> text, Point point);
  bool dragging() const { return dragging_; }
  void drag_to(Point point);
  void end_drag() { dragging_ = false; }
  /// Whether nothing lies between the two ends, or there are none.
  bool collapsed() const { return !held_ || held_->collapsed(); }
  /// The element whose cursor shows during the drag.
  std::optional<NodeIndex> drag_holder() const;
  /// A secondary click selects the word under it, unless it lies in the selection. Answers what
  /// copying would give.
  std::optional<std::string> select_for_menu(NodeIndex text, Point point);

  /// The focus is about to move to `path`. With `takes_over`, as for an input or a move by
  /// keyboard, a selection elsewhere is dropped.
  void focus_moving(const KeyPath& path, bool takes_over);

  /// Until `after_commit`, the ends may belong to another tree than the one in place.
  void before_commit() { committing_ = true; }
  /// Finds the ends again in the new tree, or drops them. Unless the `view_ran`, every text is what
  /// it was.
  void after_commit(bool view_ran);

 private:
  /// What listeners were last brought up to date with.
  struct Heard {
    std::uint64_t version = 0;
    std::uint64_t commit = 0;
    bool dragging = false;

    bool operator==(const Heard&) const = default;
  };

  void select(HeldSelection selection);
  void select(const std::optional<TextSpan>& span);
  void clear();

  DrawnTexts drawn() const;
  bool can_collect() const;
  std::optional<std::string> copied_text() const;
  std::vector<NodeIndex> touched_nodes() const;

  std::optional<NodeIndex> find_requested(std::string_view name) const;
  void select_range(const el::SelectRequest& request);
  void select_element(std::string_view name);
  /// The group or lone text that holds all selectable texts of the window, if one does.
  std::optional<NodeIndex> only_scope() const;

  bool find_ends_again();
  std::optional<SelectableText> find_end_again(const SelectableText& end,
                                               std::size_t needed_bytes) const;

  std::optional<HeldSelection> held_;
  SelectionSeal seal_;
  bool dragging_ = false;
  bool committing_ = false;
  PressClicks clicks_;
  /// The group, or lone text, that was last selected in: where select-all goes without a selection.
  KeyPath last_scope_;

  /// Raised whenever the selected text may have changed.
  std::uint64_t version_ = 0;
  mutable std::uint64_t snapshot_version_ = 0;
  mutable std::shared_ptr<const el::TextSelection> snapshot_;

  Heard heard_;
  SelectionListeners listeners_;
};

}  // namespace weft::runtime
