#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "weft/el/cold.h"
#include "weft/el/el.h"
#include "weft/el/text_spec.h"
#include "weft/runtime/commit/path_ids.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/scroll/list_state.h"
#include "weft/runtime/scroll/rows.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

struct ScrollState;

/// The scrolling that a measurement reads and moves: the committed model's own for a commit, and
/// copies for a measurement that is thrown away, which so leaves no offset or list moved.
struct ScrollDraft {
  NodeMap<ScrollState>& states;
  std::map<KeyPath, ListState>& lists;
  /// As `KeyboardState::kept_inputs`.
  std::map<KeyPath, Cold<el::InputSpec>>& kept_inputs;
};

/// Decides which rows each virtual list mounts during one measurement, and learns from the layout
/// how tall they turned out. It keeps the lists' states and corrects their viewports' offsets.
class ListWindows {
 public:
  struct Context {
    ScrollDraft scroll;
    /// Where the keyboard's focus is.
    const KeyPath& focus;
    const NodeTree& committed;
    const PathIds& ids;
    DuplicateLog& duplicates;
    StatesRef states;
    float window_height;
    /// Identifies this commit to the rows that first appear in it.
    std::uint64_t stamp;
    /// Viewports that stick to their bottom go there, and windows are filled at once.
    bool settling;
    /// Nothing will animate, so a reordered list may be held by its first visible row.
    bool without_motion;
    /// The state has not changed since the last commit, so neither have any row keys.
    bool trust_keys;
  };

  /// What a pass over the lists leaves for the rest of the commit.
  struct Findings {
    std::vector<KeyPath> lists;
    /// The rows that were mounted and are now outside their window.
    std::vector<KeyPath> unmounted_rows;
  };

  enum class Attempt : std::uint8_t { First, Retry, MountEverything };

  ListWindows(Context context, Findings& findings) : context_(context), findings_(findings) {}

  /// Replaces the children of each list in a fresh view by the rows of its window.
  void mount_rows(el::El& root, float available_height, Attempt attempt);

  /// Without a view: holds each list by its first visible row and, with `move`, chooses its
  /// window anew.
  void revisit_committed(bool move);

  /// After a solve: records the rows' heights and marks those that mount quietly. Answers whether
  /// some window leaves part of its viewport empty.
  bool measure(NodeTree& next, TreeKey key);
  /// Whether some window should move, or shrink by more than a viewport.
  bool any_misfit() const;

 private:
  /// What an element passes down on the way to a list.
  struct Above {
    KeyPath path;
    const el::ScrollSpec* scroll = nullptr;
    float height = 0;
    bool inert = false;
    KeyPath selection_group;
  };

  /// A list's viewport as the list sees it.
  struct Viewport {
    ScrollState* state = nullptr;
    bool pinned = false;

    float offset_in(const el::VirtualList& rows) const;
    /// Scrolls by as much as the anchor row has moved; answers by how much.
    float follow_anchor(const el::VirtualList& rows) const;
  };

  void begin_pass();
  Viewport viewport_at(const KeyPath& path, bool sticks_to_bottom) const;
  Viewport committed_viewport(const ListState& list) const;

  void visit(el::El& element, std::size_t position, float available_height, const Above& above);
  void mount_list(el::El& element, const Above& here, const Above& viewport);
  void take_settings(ListState& list, const el::El& element, const Above& here,
                     const Above& viewport);
  bool keys_unchanged(const ListState& list, const el::El& element) const;
  std::vector<std::string> unique_keys(const ListState& list, el::El& element, const KeyPath& path);
  bool holds_still(const ListState& list, const KeyPath& path,
                   std::span<const std::string> keys) const;
  void choose_window(ListState& list, const KeyPath& path, bool pinned, float offset);
  void keep_focused_row(const ListState& list, const KeyPath& path);
  void follow_selected_row(ListState& list, const el::El& element);
  el::ChildList window_of_children(ListState& list, const KeyPath& path, el::ChildList children);

  Context context_;
  Findings& findings_;
  Attempt attempt_ = Attempt::First;
};

/// Lets the unmounted rows' heights stand in as padding.
void pad_for_window(weft_layout::CompactStyle& style, const el::VirtualList& rows);

}  // namespace weft::runtime
