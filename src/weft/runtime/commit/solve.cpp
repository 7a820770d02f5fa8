/*
 * Computes boxes for the styles in the layout store and writes them to the tree's nodes, along
 * with their laid-out text. Some sizes depend on the result of a layout, so styles may be adjusted
 * and computed again: once for nodes that fit a room, and once for anchored elements too large for
 * the space beside their target. The store holds the styles and the computed boxes, while the tree
 * receives positions in the window. Text is laid out last, when widths are final.
 */
#include "weft/runtime/commit/solve.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "weft/core/phase_timer.h"
#include "weft/runtime/commit/flatten.h"
#include "weft/runtime/scroll/placement.h"
#include "weft/runtime/text/text_layout.h"
#include "weft_layout/compute.h"

namespace weft::runtime {
namespace {

using weft_layout::CompactStyle;
using weft_layout::Length;

// Lives for one solve and is also the measurer that the layout engine calls back for the size of
// texts.
class Solve final : weft_layout::Measurer {
 public:
  Solve(NodeTree& tree, TreeKey key, weft_layout::LayoutStore& store, text::TextSystem& text_system,
        const NodeMap<ScrollState>& scrolls, const WindowEnv& env)
      : tree_(tree),
        key_(key),
        store_(store),
        text_system_(text_system),
        env_(env),
        placement_{tree, scrolls, env.viewport()} {}

  // Makes at most three computations and two placements. The limits need the boxes and targets of
  // a first placement, and they are applied once, without checking again after the second.
  void run() {
    compute();
    if (fit_into_rooms()) compute();
    place();
    if (tree_.summary().any_anchored && limit_anchored()) {
      compute();
      place();
    }
    for (NodeIndex index : unlaid_)
      lay_out_text_in_place(text_system_, tree_.edit(index, key_), env_.scale());
  }

 private:
  // The index is the text node's place in this tree, so a copied slot must have been given its new
  // index before the computation.
  Size measure(std::uint32_t index, weft_layout::AvailableSpace width) override {
    return measure_text(text_system_, *tree_[index].text, width, env_.scale());
  }

  void compute() {
    const auto height =
        env_.sizes_to_content() ? std::nullopt : std::optional(env_.viewport().height);
    weft_layout::compute_layout(store_, tree_[0].slot, env_.viewport().width, height, *this);
  }

  // The first computation shows how much room each such node gets; its style is then replaced by
  // one fitted to that size. Answers whether a new computation is needed.
  bool fit_into_rooms() {
    bool any = false;
    for (const Node& node : tree_.nodes()) {
      if (!node.cold || !node.cold->fit_room) continue;
      const Size room = store_.layout(node.slot).rect.size();
      store_.restyle(node.slot, fitted(*node.cold->fit_room, node.extras->fit, room));
      any = true;
    }
    return any;
  }

  // Goes in index order and relies on parents coming before their children, since a child adds its
  // box to its parent's finished origin: a box at (10, 5) in a parent at (100, 50) lands at (110,
  // 55).
  void place() {
    const bool any_anchored = tree_.summary().any_anchored;
    // A second placement would otherwise list the same texts twice.
    unlaid_.clear();
    for (NodeIndex index = 0; index < tree_.size(); ++index) {
      Node& node = tree_.edit(index, key_);
      // The old width and inset must be compared before they are overwritten below.
      const auto& [box, inset] = store_.layout(node.slot);
      // A copied node keeps its text for as long as it keeps its width.
      if (box.width != node.local.width || inset != node.inset) node.layout.reset();
      if (node.text && !node.layout) unlaid_.push_back(index);

      const Point parent_origin = node.parent ? tree_[*node.parent].rect.origin() : Point{};
      node.local = box;
      node.inset = inset;
      node.rect = box.translated(parent_origin);
      if (const auto anchor = any_anchored ? anchor_index(tree_, index) : std::nullopt) {
        const Point origin = anchor_position(
            *node.extras->anchor, placement_.anchored_target(*anchor), box.size(), env_.viewport());
        node.rect = Rect::at(origin, box.size());
        // Keeps the rule that the parent's origin plus `local` gives `rect`. An element anchored
        // at (130, 20) under a parent at (100, 50) gets the local origin (30, -30).
        node.local = node.rect.translated(-parent_origin);
      }
    }
  }

  // Caps the size only along the anchor's axis. The changed styles take effect with the
  // computation that `run` makes when this answers true.
  bool limit_anchored() {
    bool any = false;
    for (NodeIndex index = 0; index < tree_.size(); ++index) {
      const Node& node = tree_[index];
      const auto limit =
          node.extras && node.extras->anchor->fit ? room_beside_anchor(index) : std::nullopt;
      if (!limit) continue;
      CompactStyle style = store_.style(node.slot);
      if (node.extras->anchor->is_vertical()) {
        style.set_max_height(Length::points(*limit));
      } else {
        style.set_max_width(Length::points(*limit));
      }
      store_.restyle(node.slot, style);
      any = true;
    }
    return any;
  }

  /// The larger side of the anchor, when the element fits on neither.
  std::optional<float> room_beside_anchor(NodeIndex index) const {
    const auto other = anchor_index(tree_, index);
    if (!other) return std::nullopt;
    const el::Anchor& anchor = *tree_[index].extras->anchor;
    // The lower bound keeps the division at the end away from zero.
    const float zoom = std::max(inherited_zoom(tree_, index), 0.001f);
    Rect target = placement_.anchored_target(*other);
    if (zoom != 1) target = placement_.zoomed_rect(*other, target);

    const Size window = env_.viewport();
    // In a window 600 high, a target from 200 to 240 leaves 200 above and 360 below, so 360 is
    // taken.
    const float larger_side = anchor.is_vertical()
                                  ? std::max(target.y, window.height - target.bottom())
                                  : std::max(target.x, window.width - target.right());
    const float room = larger_side - anchor.gap * zoom - kAnchorMargin;
    const Rect& box = tree_[index].local;
    // The box is in unzoomed units and the room in window units, so the box is scaled before they
    // are compared.
    if (zoom * (anchor.is_vertical() ? box.height : box.width) <= room) return std::nullopt;
    // Rounds down to stay within the room, then goes back to unzoomed units: a room of 300 gives
    // 299, which at zoom 2 is a limit of 149.5. A negative room gives 0.
    return std::max(std::floor(room - 0.5f), 0.0f) / zoom;
  }

  NodeTree& tree_;
  TreeKey key_;
  weft_layout::LayoutStore& store_;
  text::TextSystem& text_system_;
  const WindowEnv& env_;
  Placement placement_;
  /// The texts that the last placement left without a layout.
  std::vector<NodeIndex> unlaid_;
};

}  // namespace

void size_to_window(CompactStyle& root, const WindowEnv& env) {
  // An automatic height goes together with the missing height that `compute` passes for a window
  // sized to its content.
  root.set_width(Length::points(env.viewport().width));
  root.set_height(env.sizes_to_content() ? Length::automatic()
                                         : Length::points(env.viewport().height));
}

void solve(NodeTree& tree, TreeKey key, weft_layout::LayoutStore& store,
           text::TextSystem& text_system, const NodeMap<ScrollState>& scrolls,
           const WindowEnv& env) {
  const PhaseTimer timer(FramePhase::Layout);
  Solve(tree, key, store, text_system, scrolls, env).run();
}

}  // namespace weft::runtime
