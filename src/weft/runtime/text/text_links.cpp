/*
 * Finds the boxes of links and keyed highlights in a text as it is shown, and runs the handlers of
 * links. `boxes` places the links, `link_at` tests a point against them, and `states` combines
 * that with the pointer's state into the hovered and the pressed link. `press` and
 * `secondary_press` take a path and a link number, and look the text up again at the time of the
 * call.
 */
#include "weft/runtime/text/text_links.h"

#include "weft/el/selector.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/text/cursor.h"

namespace weft::runtime {
namespace {

/// Unlike a selection, a range that an ellipsis swallows has no box.
std::vector<Rect> boxes_of(const LiveValues& live, const Node& node, Rect rect, float scale,
                           std::uint32_t start, std::uint32_t end) {
  std::vector<Rect> boxes;
  const text::LayoutRef& layout = live.shown_layout(node);
  if (!layout) return boxes;
  if (const auto& cut = live.shown_elision(node))
    std::tie(start, end) = elided_range(*cut, start, end);
  const Point origin = text_origin(live, node, rect, scale);
  for (const text::RangeBox& box : text::range_boxes(*layout, start, end, true)) {
    boxes.push_back(box.rect.scaled(1 / scale).translated(origin));
  }
  return boxes;
}

/// A copy, which outlives whatever the handler does.
Cold<el::TextSpec> text_with_link(const LiveValues& live, const NodeTree& tree, const KeyPath& path,
                                  std::size_t link) {
  const auto index = tree.find(path);
  // Gives an empty value when the path is no longer in the tree, or when the text shown now has
  // too few links.
  if (!index) return {};
  const Cold<el::TextSpec>& text = live.shown_text(tree[*index]);
  return link < text->links.size() ? text : Cold<el::TextSpec>();
}

}  // namespace

std::vector<LinkBox> TextLinks::boxes(const Node& node, Rect rect) const {
  std::vector<LinkBox> boxes;
  const std::vector<Link>& links = live_values_.shown_text(node)->links;
  // A link can have several boxes, as when it runs over a line break, and all carry its number.
  // One that the ellipsis swallows has none and cannot be hit.
  for (std::size_t link = 0; link < links.size(); ++link) {
    for (const Rect& box :
         boxes_of(live_values_, node, rect, env_.scale(), links[link].start, links[link].end)) {
      boxes.push_back({link, box});
    }
  }
  return boxes;
}

std::optional<std::size_t> TextLinks::link_at(NodeIndex index, Point point) const {
  const Node& node = tree_[index];
  if (live_values_.shown_text(node)->links.empty()) return std::nullopt;
  const Point local = records_.local_point(tree_, index, point, env_.scale());
  // The point is already local to the node, so the boxes are laid from a zero origin instead of
  // the node's place in the window. Where boxes overlap, the link with the lower number wins.
  for (const LinkBox& box : boxes(node, Rect::at({}, node.rect.size()))) {
    if (box.rect.contains(local)) return box.link;
  }
  return std::nullopt;
}

LinkStates TextLinks::states(NodeIndex index) const {
  const KeyPath& path = tree_[index].path;
  if (!pointer_.position || pointer_.hovered != path || tree_.leaving(index)) return {};
  const auto hovered = link_at(index, *pointer_.position);
  const bool held = pointer_.press_key == path && pointer_.still_over;
  // Pressed only while the pointer is on the very link where the press began; sliding to another
  // link of the same text shows that one as hovered alone.
  return {hovered, held && pointer_.pressed_link == hovered ? hovered : std::nullopt};
}

std::optional<HighlightTarget> TextLinks::highlight_target(
    const NodeTree& tree, std::string_view selector,
    const std::optional<std::string>& scope) const {
  std::optional<HighlightTarget> target;
  for (NodeIndex index : tree.keys().marked(selector)) {
    const Node& node = tree[index];
    // The scope is tested on the parent's path, so a node without a parent is let through.
    if (tree.leaving(index) || (node.parent && !in_scope(tree[*node.parent].path.view(), scope))) {
      continue;
    }
    for (const TextHighlight& mark : live_values_.shown_text(node)->highlights) {
      // The key lookup finds nodes, not marks, so each mark is tested against the selector by its
      // own key.
      if (!mark.key || !flight::selects_under(selector, node.path.view(), *mark.key)) continue;
      for (const Rect& box :
           boxes_of(live_values_, node, node.rect, env_.scale(), mark.start, mark.end)) {
        // The first node with a box names the target, and the rectangle grows over all later
        // matches, including those in other nodes.
        target = target ? HighlightTarget{target->node, target->rect.united(box)}
                        : HighlightTarget{index, box};
      }
    }
  }
  return target;
}

bool TextLinks::press(const KeyPath& path, std::size_t link, el::Tx& tx) {
  const Cold<el::TextSpec> text = text_with_link(live_values_, tree_, path, link);
  // Without a handler nothing is logged, and false tells the caller that the press was not used.
  if (!text->on_link) return false;
  // Refers into the local `text`, which therefore has to stay alive until the handler returns.
  const std::string& target = text->links[link].target;
  log_.input({"link ", path.view(), " ", target});
  text->on_link(app_.states(), target, tx);
  return true;
}

bool TextLinks::secondary_press(const KeyPath& path, std::size_t link, Point point, el::Tx& tx) {
  const Cold<el::TextSpec> text = text_with_link(live_values_, tree_, path, link);
  if (!text->on_link_secondary) return false;
  const std::string& target = text->links[link].target;
  log_.input({"link secondary ", path.view(), " ", target});
  // Differs from `press` in handing the point on to the handler.
  text->on_link_secondary(app_.states(), target, point, tx);
  return true;
}

}  // namespace weft::runtime
