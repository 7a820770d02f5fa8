#include "weft/runtime/commit/flatten.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <utility>

#include "base/fatal.h"
#include "base/wiping_string.h"
#include "weft/el/el_data.h"
#include "weft/el/memo.h"
#include "weft/text/hash.h"

namespace weft::runtime {
namespace {

using el::El;
using ScrollRole = Inherited::ScrollRole;
using weft_layout::Axis;
using weft_layout::CompactStyle;
using weft_layout::Direction;
using weft_layout::Length;

StackRide own_ride(StackRide inherited, bool anchored, bool rides) {
  if (anchored) return rides || inherited == StackRide::WithParent ? StackRide::None : inherited;
  return rides && inherited == StackRide::WithRow ? StackRide::WithParent : inherited;
}

void keep_content_width(CompactStyle& style, const Inherited& inherited) {
  const bool full = style.width() == Length::percent(1);
  if (full || style.width().is_auto()) {
    style.set_width(Length::max_content());
    const bool fills_viewport = full || inherited.scroll_role == ScrollRole::OnlyChild;
    if (fills_viewport && style.min_size(Axis::X).is_auto())
      style.set_min_width(Length::percent(1));
  }
  style.flex_shrink = 0;
  if (inherited.in_two_way_viewport && !style.align_self)
    style.align_self = weft_layout::Align::Start;
}

/// A box that takes the element's place in its parent and is no larger than the element asks.
CompactStyle fit_room(CompactStyle style, bool in_row) {
  if (style.min_size(Axis::X).is_auto()) style.set_min_width(Length::points(0));
  if (style.min_size(Axis::Y).is_auto()) style.set_min_height(Length::points(0));
  style.set_max_width(style.width());
  style.set_max_height(style.height());
  style.flex_grow = style.flex_shrink = 1;
  const bool sized = !style.size(in_row ? Axis::X : Axis::Y).is_auto();
  style.set_basis(sized ? Length::automatic() : Length::points(0));
  style.align_self = weft_layout::Align::Stretch;
  return style;
}

bool needs_adjusting(const Node& node, const Inherited& inherited) {
  return inherited.scroll_role != ScrollRole::None || node.extras || node.visual.cold;
}

/// Changes the element's style for its place and its content, and notes in the node what the solve
/// needs to know of that.
void adjust(CompactStyle& style, Node& node, const Inherited& inherited, std::size_t child_count) {
  if (inherited.scroll_role != ScrollRole::None) keep_content_width(style, inherited);
  if (node.scrolls_x() && (child_count == 1 || !node.scrolls_y())) style.direction = Direction::Row;

  const auto& image = node.visual.cold->image;
  if (image && !style.aspect_ratio() && style.width().is_auto() != style.height().is_auto()) {
    const float ratio = pixel_ratio(*image);
    style.set_aspect_ratio(ratio);
    node.cold.write().image_ratio = ratio;
  }
  if (node.extras->fit > 0) {
    style = fit_room(style, inherited.in_row);
    node.cold.write().fit_room = style;
  }
}

void hide_secret(el::TextSpec& text, bool is_input) {
  for (Link& link : text.links) base::wipe(link.target);
  text.links.clear();
  text.highlights.clear();
  text.advance.reset();
  text.live.reset();
  text.letter_case.reset();
  if (text.revealed) return;
  if (is_input) {
    text.wrap = false;
  } else {
    text.conceal();
  }
}

/// Turns the text as the view wrote it into the text that is shown.
void prepare_text(Node& node) {
  if (node.text->secret) hide_secret(node.text.write(), static_cast<bool>(node.input));
  const el::TextSpec& text = *node.text;
  if (text.live) {
    base::require(
        !node.input && !text.wrap && text.spans.empty() && !text.elide && text.word_fade < 0,
        "live_text requires plain single-line text; use truncate_fade for overflow");
  }
  if (!node.input && (text.letter_case || !text.highlights.empty())) node.text.write().apply_case();
}

/// Texts with the same identity measure the same.
weft_layout::MeasuredContent measured_content(const el::TextSpec& text, float scale) {
  const auto key = text.content_key(scale);
  if (!key) return {.changed = true};
  text::KeyMixer identity;
  identity.add(*key).add(text.max_lines).add(text.wrap).add(text.elide || text.fade_overflow);
  for (const Block& block : text.blocks)
    identity.add(std::to_underlying(block.kind)).add(block.level);
  if (text.advance) identity.add(text.advance->run.hash()).add(text.advance->offset);
  return {identity.key()};
}

}  // namespace

bool needs_fresh_style(const Node& node) {
  return (node.cold && (node.cold->fit_room || node.cold->image_ratio)) ||
         (node.extras && (node.extras->anchor->fit || !node.extras->bindings.empty()));
}

bool changes_between_views(const Node& node) {
  return node.text && (node.text->secret || node.text->live);
}

CompactStyle fitted(CompactStyle room, float ratio, Size size) {
  const float width = std::max(0.0f, std::fmin(size.width, ratio * size.height));
  room.set_width(Length::points(width));
  room.set_height(Length::points(width / ratio));
  room.set_basis(Length::automatic());
  room.flex_grow = 0;
  return room;
}

Flattener::Flattener(Target target, const NodeTree& committed, bool may_copy, float scale)
    : out_(target), committed_(committed), may_copy_(may_copy), scale_(scale) {
  out_.nodes.reserve(committed.size());
  out_.reused.clear();
  out_.fresh_texts.clear();
  out_.store.begin_flatten();
  out_.ids.begin_pass();
}

void Flattener::flatten_root(El root) {
  flatten_element(root, std::nullopt, {}, 0, {});
}

void Flattener::flatten(const El& element, NodeIndex parent, std::size_t position,
                        const Inherited& inherited) {
  flatten_element(element, parent, out_.nodes[parent].path, position, inherited);
}

namespace {

/// A part of an element that flatten was given is moved into its node; a borrowed one is shared.
template <class Part>
Part take(Part& part) {
  return std::move(part);
}
template <class Part>
Part take(const Part& part) {
  return part;
}

}  // namespace

template <class Element>
void Flattener::flatten_element(Element& element, std::optional<NodeIndex> parent,
                                KeyPath parent_path, std::size_t position,
                                const Inherited& inherited) {
  // Parts are taken over below, so this is asked first.
  const memo::Shared* built = element->memo_shared.get();
  const bool as_built = built && parent && memo::is_as_built(*element);
  if (as_built && built->flattened && may_copy_ &&
      copy_as_built(element, *parent, parent_path, position, inherited)) {
    return;
  }
  const std::size_t uncopyable_before = uncopyable_;

  const auto index = static_cast<NodeIndex>(out_.nodes.size());
  Node& node = out_.nodes.emplace_back();
  name(node, element, parent_path, position);
  const std::optional<NodeIndex> before = counterpart(node);
  node.parent = parent;
  node.role = element->role;
  node.visual = take(element->visual);
  node.factors = element->factors;
  node.text = take(element->text);
  node.input = take(element->input);
  node.focus = take(element->focus);
  node.handlers = take(element->handlers);
  node.extras = take(element->extras);

  node.flags = element->flags;
  node.flags.inert |= inherited.inert;
  node.flags.no_motion |= inherited.no_motion;
  node.spring = element->motion.value_or(inherited.spring);
  node.stack_ride = own_ride(inherited.ride, node.extras && node.extras->anchor, node.flags.ride);
  node.hover_anims =
      node.visual.cold || node.extras ? hover_anims_of(node, inherited) : inherited.hover_anims;
  const auto& scope =
      node.extras && node.extras->trace_scope ? node.extras->trace_scope : inherited.trace_scope;
  if (scope) node.cold.write().trace_scope = scope;

  const std::size_t child_count = element->child_count();
  const bool adjusted = needs_adjusting(node, inherited);
  if (adjusted) adjust(adjusted_styles_.emplace_back(element->style), node, inherited, child_count);
  const CompactStyle& style = adjusted ? adjusted_styles_.back() : element->style;

  std::optional<weft_layout::MeasuredContent> content;
  if (node.text) {
    prepare_text(node);
    if (!before || !adopt_content_key(*node.text, committed_[*before])) {
      out_.fresh_texts.push_back(index);
    }
    content = measured_content(*node.text, scale_);
  }
  const bool rare = node.input || node.cold || node.extras;
  if ((rare && (node.input || needs_fresh_style(node))) || changes_between_views(node)) {
    ++uncopyable_;
  }

  // From here on `node` may dangle.
  const std::size_t mark = out_.store.child_mark();
  if (child_count > 0) {
    const Inherited below = inherited_below(index, style, child_count);
    if (element->memo_shared) flatten_linked(*element->memo_shared, index, below);
    std::size_t next = child_count - element->children.size();
    for (auto& child : element->children) {
      flatten_element(child, index, out_.nodes[index].path, next++, below);
    }
  }
  Node& done = out_.nodes[index];
  const auto likely_slot = before ? std::optional(committed_[*before].slot) : std::nullopt;
  done.slot =
      out_.store.sync_node(std::to_underlying(done.id), index, style, content, mark, likely_slot);
  if (content && before && may_copy_ && !out_.store.is_dirty(done.slot)) {
    keep_committed_text(done, committed_[*before]);
  }
  if (adjusted) adjusted_styles_.pop_back();
  if (built) {
    const bool whole = as_built && uncopyable_ == uncopyable_before;
    mark_build(index, *built, whole ? std::optional(inherited) : std::nullopt);
    built->flattened = true;
  }
  // Children that were given away go while they are still in the cache.
  if constexpr (!std::is_const_v<Element>) element->children.clear();
}

std::optional<NodeIndex> Flattener::counterpart(const Node& node) {
  const auto match = std::exchange(path_match_, std::nullopt);
  return match && committed_[*match].id == node.id ? match : std::nullopt;
}

// The text system knows a text by a hash of everything that shapes it; an unchanged text keeps
// the one it had.
bool Flattener::adopt_content_key(const el::TextSpec& text, const Node& before) const {
  if (text.content_stamp || !before.text) return false;
  const el::TextSpec& old = *before.text;
  if (!old.content_stamp || old.content_stamp->scale != scale_ || text.secret || old.secret) {
    return false;
  }
  if (text.content == old.content && text.style == old.style && text.spans == old.spans &&
      text.pills == old.pills && text.wrap_anywhere == old.wrap_anywhere &&
      text.marks == old.marks) {
    text.content_stamp = old.content_stamp;
    return true;
  }
  return false;
}

// A clean slot measures what it measured for the committed tree, which the store still describes.
// The solve keeps the layout while the width holds, and lays out every text that has none.
void Flattener::keep_committed_text(Node& node, const Node& old) const {
  if (node.input || node.text->live) return;
  if (!old.layout || !old.text || old.input || old.text->live) return;
  node.layout = old.layout;
  node.run_layout = old.run_layout;
  node.elision = old.elision;
  node.local = old.local;
  node.inset = old.inset;
}

// Sibling keys are unique by now, but a key with a "/" in it can still spell another node's path.
void Flattener::name(Node& node, const El& element, const KeyPath& parent_path,
                     std::size_t position) {
  const bool keyed = element->key && (parent_path || !element->key->empty());
  char number[24] = {'#'};
  const std::string_view own =
      keyed ? std::string_view(*element->key)
            : std::string_view(number, std::to_chars(number + 1, std::end(number), position).ptr);
  node.path = child_path(parent_path, own);
  const std::size_t segment_start = parent_path ? parent_path.view().size() + 1 : 0;
  std::optional<NodeId> id = out_.ids.claim_unclaimed(node.path);
  if (!id) {
    const std::string segment(node.path.view().substr(segment_start));
    out_.duplicates.sibling(segment, parent_path.view());
    for (std::size_t number = 1; out_.ids.claimed(node.path); ++number) {
      node.path = parent_path.child(duplicate_name(segment, number));
    }
    id = out_.ids.claim(node.path);
  }
  if (keyed) node.key_size = static_cast<std::uint32_t>(node.path.view().size() - segment_start);
  node.id = *id;
}

// A view that builds what it built before meets the committed nodes in their order, which spares
// spelling out and looking up each path.
KeyPath Flattener::child_path(const KeyPath& parent_path, std::string_view segment) {
  if (path_cursor_ < committed_.live_count()) {
    const Node& next = committed_[path_cursor_];
    const bool same_parent =
        next.parent ? committed_[*next.parent].path == parent_path : !parent_path;
    const std::size_t start = parent_path ? parent_path.view().size() + 1 : 0;
    if (same_parent && next.path.view().substr(start) == segment) {
      path_match_ = path_cursor_++;
      return next.path;
    }
  }
  KeyPath path = parent_path.child(segment);
  path_match_ = committed_.find(path);
  if (path_match_) path_cursor_ = *path_match_ + 1;
  return path;
}

Cold<el::AnimPair> Flattener::hover_anims_of(const Node& node, const Inherited& inherited) const {
  if (node.visual.cold && node.visual.cold->hover_motion) return node.visual.cold->hover_motion;
  if (node.extras && node.extras->anchor) {
    const auto anchor = std::ranges::find(out_.nodes, node.extras->anchor->key, &Node::key);
    if (anchor != out_.nodes.end() && anchor->hover_anims) return anchor->hover_anims;
  }
  return inherited.hover_anims;
}

Inherited Flattener::inherited_below(NodeIndex index, const CompactStyle& style,
                                     std::size_t child_count) const {
  const Node& node = out_.nodes[index];
  Inherited below{
      .spring = node.spring,
      .ride = node.stack_ride,
      .in_row = style.direction == Direction::Row || style.direction == Direction::RowReverse,
      .inert = node.flags.inert,
      .no_motion = node.flags.no_motion,
      .trace_scope = node.cold->trace_scope,
      .hover_anims = node.hover_anims,
  };
  const bool is_growth_row = node.parent && out_.nodes[*node.parent].extras->growth;
  if (is_growth_row && below.ride == StackRide::None) {
    below.ride = node.flags.ride ? StackRide::WithParent : StackRide::WithRow;
  }
  if (node.scrolls_x()) {
    below.scroll_role = child_count == 1 ? ScrollRole::OnlyChild : ScrollRole::OneOfSeveral;
    below.in_two_way_viewport = node.scrolls_y();
  }
  below.is_growth_row = static_cast<bool>(node.extras->growth);
  return below;
}

}  // namespace weft::runtime
