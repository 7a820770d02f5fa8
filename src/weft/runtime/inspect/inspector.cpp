/*
 * Answers lookups by selector, picks at a point and summaries of the window's state from the node
 * tree, the paint records, the live values and the motion scene. A selector is tried on the nodes
 * first and then on the ranges inside their texts. A pick walks the paint order from the top down
 * and stops at the first node that passes the hit test. Pick callbacks run application code, so
 * each one is followed by marking the view dirty; the other queries only read.
 */
#include "weft/runtime/inspect/inspector.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "weft/display/native_surface.h"
#include "weft/el/selector.h"
#include "weft/el/tx.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

// Without a slash the selector must equal the whole key. With one it must be a tail of the path
// that starts at a segment: "b/c" matches "b/c" and "a/b/c", but not "ab/c", where "a" is left
// over.
bool matches(const Node& node, std::string_view selector) {
  if (!selector.contains('/')) return node.key() == selector;
  std::string_view path = node.path.view();
  if (!path.ends_with(selector)) return false;
  path.remove_suffix(selector.size());
  return path.empty() || path.ends_with('/');
}

// The caller passes the fill because the live one may differ from the one in the node's visual. A
// node that can take focus or holds a surface counts as painting, whatever its colours.
bool paints_nothing(const Node& node, Color fill) {
  const el::Visual& visual = node.visual;
  const el::VisualCold& rare = *visual.cold;
  const bool border = visual.border_width > 0 && (visual.border_color.a > 0 ||
                                                  rare.border_bottom_color.value_or(Color{}).a > 0);
  // Hover and press colours count even while neither state is active, so a leaf that shows up only
  // under the pointer is not called blank.
  const bool tinted = fill.a > 0 || visual.hover_color.a > 0 || visual.press_color.a > 0;
  const bool decorated = !rare.shadows.empty() || rare.gradient || rare.gradient2 || rare.outline ||
                         rare.effect || rare.backdrop_blur > 0 || rare.material;
  const bool content =
      node.text || node.input || rare.icon || rare.shape || rare.image || rare.surface;
  return !(border || tinted || decorated || content || node.focus->focusable ||
           node.extras->surface);
}

}  // namespace

std::optional<Point> Inspector::find(std::string_view selector) const {
  for (NodeIndex index = 0; index < tree_.live_count(); ++index) {
    if (!matches(tree_[index], selector)) continue;
    const auto box = records_.drawn_box(tree_, index);
    // The first match decides. If it has no drawn box the answer is empty, and neither later nodes
    // with the same key nor the texts are tried.
    return box ? std::optional(box->center()) : std::nullopt;
  }
  return find_in_texts(selector);
}

std::optional<Point> Inspector::find_in_texts(std::string_view selector) const {
  // Takes the list to search as a member pointer, so links and highlights share one walk. The
  // links of every live node are tried before any highlight, so a link in a later node wins over a
  // highlight in an earlier one.
  const auto first = [&](auto ranges, auto selected) -> std::optional<Point> {
    for (NodeIndex index = 0; index < tree_.live_count(); ++index) {
      const Node& node = tree_[index];
      for (const auto& range : (*live_values_.shown_text(node)).*ranges) {
        if (!selected(node, range)) continue;
        // The middle of a range that wraps may lie outside it; that of its first box cannot.
        std::vector<Rect> boxes;
        text_range_boxes(live_values_, node, records_.box_of(tree_, index), env_.scale(),
                         range.start, range.end, boxes, records_.scale_of(tree_, index));
        // A matching range without boxes does not end the search; the next match gets its turn.
        if (!boxes.empty()) return boxes.front().center();
      }
    }
    return std::nullopt;
  };
  const auto link = first(&el::TextSpec::links, [&](const Node&, const Link& candidate) {
    return candidate.target == selector;
  });
  if (link) return link;
  return first(&el::TextSpec::highlights, [&](const Node& node, const TextHighlight& mark) {
    return mark.key && flight::selects_under(selector, node.path.view(), *mark.key);
  });
}

void Inspector::run_pick_reads(el::Tx& tx) {
  // The list is emptied before the first callback runs, so a callback can add reads to the same
  // sink without changing the list that this loop walks.
  for (const el::PickRead& read : std::exchange(tx.requests.pick_reads, {})) {
    if (!read.callback) continue;
    read.callback(app_.states(), pick(read), tx);
    invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<Inspector>(lifecycle_)));
  }
}

std::optional<el::Picked> Inspector::pick(const el::PickRead& read) const {
  // A scope that is named but not found gives no pick, rather than widening the search to the
  // whole window.
  const auto scope = read.within ? tree_.find_named(*read.within) : std::nullopt;
  if (read.within && !scope) return std::nullopt;
  const std::span<const NodeIndex> order = layer_order_.of(tree_);
  // Counts down from the last painted place, which lies on top. The test comes before the
  // decrement, so a tree of three visits 2, 1, 0 and an empty tree visits nothing.
  for (NodeIndex position = tree_.size(); position-- > 0;) {
    const NodeIndex index = LayerOrder::painted_at(order, position);
    if (tree_.leaving(index) || (scope && !tree_.contains(*scope, index)) ||
        !paints_at(index, read))
      continue;
    return el::Picked{tree_[index].path.str(), std::optional<std::string>(tree_[index].key())};
  }
  return std::nullopt;
}

bool Inspector::paints_at(NodeIndex index, const el::PickRead& read) const {
  const auto painted = records_.painted_index(tree_, index);
  // A node without an entry in the inherited records cannot be hit; the bound is checked before
  // the opacity below is read.
  if (!painted || *painted >= records_.inherited.size()) return false;
  if (!read.any && !(records_.inherited[*painted].opacity > 0)) return false;
  // The same test as the pointer's.
  return records_.drawn_contains(tree_, index, read.point, env_.scale()).value_or(false);
}

std::optional<bool> Inspector::backdrop_dark() const {
  const auto root = application_root(tree_, app_);
  if (env_.transparent() || !root) return std::nullopt;
  const Node& node = tree_[*root];
  constexpr auto kFill = weft_motion::PropId::FillColor;
  // While the fill animates, the scene holds the colour of the moment, so the answer can flip
  // partway through a transition.
  const Color fill = scene_.store().is_animating(node.id, kFill)
                         ? *scene_.get<Color>(node.id, kFill)
                         : live_values_.fill_of(node);
  // A fill at half alpha or less gives no answer. At alpha 0.6, a luminance of 0.2 answers true
  // and one of 0.25 answers false.
  return fill.a > 0.5f ? std::optional(fill.luminance() < 0.25f) : std::nullopt;
}

std::set<std::string_view> Inspector::blank_leaves() const {
  // One pass over the parent links finds the leaves, so no node has to search for its children.
  std::vector<bool> has_child(tree_.size());
  for (const Node& node : tree_.nodes()) {
    if (node.parent) has_child[*node.parent] = true;
  }
  std::set<std::string_view> paths;
  for (NodeIndex index = 0; index < tree_.size(); ++index) {
    if (!has_child[index] && paints_nothing(tree_[index], live_values_.fill_of(tree_[index])))
      paths.insert(tree_[index].path.view());
  }
  return paths;
}

std::vector<std::pair<NodeIndex, std::shared_ptr<SurfaceVideo>>> Inspector::videos() const {
  std::vector<std::pair<NodeIndex, std::shared_ptr<SurfaceVideo>>> found;
  const std::span<const Node> nodes = tree_.live_nodes();
  for (NodeIndex index = 0; index < nodes.size(); ++index) {
    const auto& cold = nodes[index].visual.cold;
    if (!cold || !cold->surface) continue;
    if (std::shared_ptr<SurfaceVideo> shown = cold->surface->video()) {
      // The shared pointer keeps the element alive for the caller, even if the node goes away
      // meanwhile.
      found.emplace_back(index, std::move(shown));
    }
  }
  return found;
}

std::vector<TouchedTrack> Inspector::touched_tracks() const {
  const weft_motion::AnimationStore& store = scene_.store();
  std::set<TouchedTrack> tracks;
  for (weft_motion::TrackId track : store.touched()) {
    // A touched track may have ended since; it is dropped before its key is asked for.
    if (!store.is_alive(track)) continue;
    const auto [node, prop] = store.key_of(track);
    const auto index = tree_.index_of(node);
    // A node that has left the tree has no path, so its id stands in, as in "node:17". The set
    // sorts by path, property and liveness, and merges entries equal in all three.
    tracks.insert(
        {index ? tree_[*index].path.str() : fmt::format("node:{}", std::to_underlying(node)),
         prop_name(prop), store.is_animating(track)});
  }
  return {tracks.begin(), tracks.end()};
}

}  // namespace weft::runtime
