#pragma once

#include <optional>
#include <vector>

#include "weft/el/memo.h"
#include "weft/runtime/commit/flatten.h"
#include "weft/runtime/commit/list_windows.h"
#include "weft/runtime/commit/splice.h"
#include "weft/runtime/cx.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

/// What measurements keep from one commit to the next.
struct Retained {
  weft_layout::LayoutStore store;
  /// No measurement has touched the store since the committed tree was laid out at this scale.
  std::optional<float> store_matches_tree_at;
  PathIds ids;
  memo::MemoCache memo;
  DuplicateLog duplicates;
};

/// A laid-out tree that has not been committed. The committed tree is only read while one is made,
/// so dropping it, or measuring into it again, is all the rollback there is.
struct Measured {
  NodeTree tree;
  std::vector<ReusedSpan> reused;
  /// The text nodes that may show an edit of the committed text with their path.
  std::vector<NodeIndex> fresh_texts;
  ListWindows::Findings windows;
  std::vector<el::LayoutRead> reads;
  bool reads_caret = false;
  /// In any measurement of this commit.
  bool view_ran = false;
  /// What the view asked of the window.
  float speed = 1;
  bool reduced_motion = false;
};

struct MeasurementNeeds {
  const Application& app_;
  const WindowEnv& env_;
  const NodeTree& committed_;
  text::TextSystem& text_system_;
  ScrollDraft scroll_;
  Retained& retained_;
  const el::LayoutRects& rects_;
  const std::optional<CaretRecord>& caret_;
  TreeKey key_;
};

/// The three routes from the application's state to a `Measured`.
class Measurement : MeasurementNeeds {
 public:
  enum class Outcome : std::uint8_t { Done, StillMoving, Refused };

  Measurement(MeasurementNeeds needs, ListWindows::Context lists, Measured& result)
      : MeasurementNeeds(needs), lists_(lists), windows_(lists, result.windows), result_(result) {}

  /// Runs the view, as often as the virtual lists need to fill their viewports.
  void run_view(int passes_made = 0);

  // These two copy the committed nodes, so they require that the state is unchanged and the store
  // matches the tree. They add to what `result` says that the view read and asked for.

  /// Lays the same nodes out for another window size.
  Outcome relayout();
  /// Moves each list's window, and builds only the rows that enter it.
  Outcome remount();

 private:
  memo::Context memo_context() const;
  el::El build_view(ListWindows::Attempt attempt);
  bool can_remount() const;
  std::optional<NewRows> build_entering_rows();
  Flattener begin_tree();
  /// Answers whether every list's window covers its viewport. `copied` says that the nodes were
  /// copied from the committed tree, not flattened from a view.
  bool finish_tree(Flattener& flattener, bool copied);
  void take_live_texts();

  ListWindows::Context lists_;
  ListWindows windows_;
  Measured& result_;
};

}  // namespace weft::runtime
