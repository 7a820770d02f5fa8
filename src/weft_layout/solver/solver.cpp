/*
 * Answers what containers ask about their children, then records where each box goes. A box is
 * built from its style, asked for its width, then for its height at that width, and last placed,
 * which lays out its children through `Containers` and so recurses down the tree. Answers are kept
 * without padding in the slot's cache until the slot is dirtied; on a miss, childless boxes go to
 * the measurer and others to `Containers`.
 */
#include "weft_layout/solver/solver.h"

#include "weft_layout/solver/alignment.h"

namespace weft_layout {
namespace {

using enum Axis;

bool wraps_columns(const CompactStyle& style) {
  return style.display == Display::Flex && style.wrap != Wrap::None && main_axis(style) == Y;
}

// Room never goes negative: a size of 10 with padding 16 leaves 0, a size of 30 leaves 14.
float inside(float size, float padding) {
  return size < padding ? 0 : size - padding;
}

}  // namespace

// Percentage padding resolves against the block's width on all four sides; unknown or negative
// padding counts as 0.
Box Solver::box(SlotId slot, Pair block) {
  const CompactStyle& style = store_.style(slot);
  auto padding = [&](Side side) {
    return std::max(known_or(resolve(style.padding(side), block.x), 0), 0.f);
  };
  const weft::Edges inset{padding(Side::Top), padding(Side::Right), padding(Side::Bottom),
                          padding(Side::Left)};
  Box box{
      .slot = slot,
      .style = &style,
      .size = {resolve(style.size(X), block.x), resolve(style.size(Y), block.y)},
      .min = {resolve(style.min_size(X), block.x), resolve(style.min_size(Y), block.y)},
      .max = {known_or(resolve(style.max_size(X), block.x), max_content),
              known_or(resolve(style.max_size(Y), block.y), max_content)},
      .inset = inset,
      .padding = {inset.horizontal(), inset.vertical()},
      .margin = {style.margin(Side::Left) + style.margin(Side::Right),
                 style.margin(Side::Top) + style.margin(Side::Bottom)},
      .ratio = style.aspect_ratio().value_or(unknown),
  };
  // Runs last because measuring the content needs the padding and height filled in above.
  auto resolve_keyword = [&](Length length, float& width) {
    if (length.kind != Length::Kind::MaxContent) return;
    width = content_width(box, max_content, box.specified(Y));
  };
  resolve_keyword(style.size(X), box.size.x);
  resolve_keyword(style.min_size(X), box.min.x);
  resolve_keyword(style.max_size(X), box.max.x);
  return box;
}

// Shrinks to fit. With padding 20 and 120 available, 100 is left inside: content from 80 to 250
// wide gives 120, content at most 60 wide gives 80, and content at least 130 wide gives 150.
float Solver::content_width(const Box& box, float available, float height) {
  if (std::isfinite(available)) available = inside(available, box.padding.x);
  if (child_count(box.slot) == 0) return box.padding.x + leaf_width(box.slot, available);

  // The height is dropped unless it can alter the width, so that questions differing only in
  // height share one cache entry.
  height =
      is_known(height) && width_follows_height(box.slot) ? inside(height, box.padding.y) : unknown;
  if (std::isinf(available)) return box.padding.x + inner_width(box.slot, available, height);
  const float widest = inner_width(box.slot, max_content, height);
  if (widest <= available) return box.padding.x + widest;
  return box.padding.x + std::max(inner_width(box.slot, min_content, height), available);
}

float Solver::content_height(const Box& box, float width) {
  width = inside(width, box.padding.x);
  if (child_count(box.slot) == 0) return box.padding.y + leaf_height(box.slot, width);

  const float wrap_at =
      wraps_columns(*box.style) ? inside(box.clamp(Y, max_content), box.padding.y) : max_content;
  auto& heights = store_.at(box.slot).cache.heights;
  if (const float* height = heights.find(width, wrap_at)) return box.padding.y + *height;
  const float height = containers_.content_height(*this, box.slot, *box.style, width, wrap_at);
  return box.padding.y + heights.remember(width, wrap_at, std::max(height, 0.f));
}

float Solver::fit_width(const Box& box, float available, float height) {
  if (is_known(box.size.x)) return box.specified(X);
  if (!is_known(box.ratio)) return box.clamp(X, content_width(box, available, height));
  if (!is_known(height)) {
    // The limits of the height hold for the width too.
    const float width =
        std::min(content_width(box, available, height), box.transferred(X, box.max.y));
    // The lower limit is applied after the upper one, so it wins where the two cross.
    return box.clamp(X, std::max(width, box.transferred(X, box.floor(Y))));
  }
  const float least = box.has_automatic_minimum(X) ? content_width(box, min_content, height) : 0;
  return box.clamp(X, std::max(box.transferred(X, height), least));
}

float Solver::fit_height(const Box& box, float width) {
  if (is_known(box.size.y)) return box.specified(Y);
  if (!is_known(box.ratio)) return box.clamp(Y, content_height(box, width));
  const float least = box.has_automatic_minimum(Y) ? content_height(box, width) : 0;
  return box.clamp(Y, std::max(box.transferred(Y, width), least));
}

void Solver::place(const Box& box, const Placement& placement) {
  auto& slot = store_.at(box.slot);
  const weft::Rect rect{placement.origin.x, placement.origin.y, placement.size.x, placement.size.y};
  // Compared before the layout is overwritten. The origin is left out because children's
  // rectangles are relative to this box, so one that only moved keeps them.
  const bool unchanged = slot.cache.arranged && slot.layout.rect.size() == rect.size() &&
                         slot.layout.inset == box.inset &&
                         slot.cache.arranged_with_definite_height == placement.definite_height;
  slot.layout = {rect, box.inset};
  slot.dirty = false;
  // Skipping the children relies on `mark_dirty`, which clears `arranged` up the tree when a
  // descendant changes.
  if (unchanged || slot.child_count == 0) return;
  slot.cache.arranged = true;
  slot.cache.arranged_with_definite_height = placement.definite_height;

  const Pair size{inside(rect.width, box.padding.x), inside(rect.height, box.padding.y)};
  const ContentBox content{.origin = {box.inset.left, box.inset.top},
                           .size = size,
                           .percent_base = {size.x, placement.definite_height ? size.y : unknown}};
  containers_.arrange(*this, box.slot, *box.style, content);
  // `for_each_in_flow` skips these children. An absolute one takes its percentages from the whole
  // box, padding included.
  for (SlotId child : store_.children(box.slot)) {
    if (store_.style(child).display == Display::None) {
      hide(child);
    } else if (store_.style(child).absolute) {
      containers_.place_absolute(*this, this->box(child, placement.size), *box.style,
                                 placement.size, content);
    }
  }
}

// Clears `arranged` so that a box shown again at its old size still lays out its children. `dirty`
// is cleared down the whole subtree because `mark_dirty` stops at the first dirty slot: one left
// dirty here would keep later changes from reaching its ancestors.
void Solver::hide(SlotId id) {
  auto& slot = store_.at(id);
  slot.layout = {};
  slot.cache.arranged = false;
  slot.dirty = false;
  for (SlotId child : store_.children(id)) hide(child);
}

float Solver::inner_width(SlotId slot, float available, float height) {
  auto& widths = store_.at(slot).cache.widths;
  if (const float* width = widths.find(available, height)) return *width;
  const CompactStyle& style = store_.style(slot);
  const float width = containers_.content_width(*this, slot, style, available, height);
  return widths.remember(available, height, std::max(width, 0.f));
}

float Solver::leaf_width(SlotId id, float available) {
  auto& slot = store_.at(id);
  if (!slot.measure) return 0;
  using enum AvailableSpace::Kind;
  // One unwrapped measurement serves every width that holds it: with a natural width of 80, asking
  // for 100 or `max_content` gives 80, while 60 is measured on its own.
  if (available != min_content) {
    auto& natural = slot.cache.natural;
    if (!natural) natural = measurer_.measure(slot.node_index, {MaxContent});
    if (natural->width <= available + tolerance) return natural->width;
  }
  if (const float* width = slot.cache.widths.find(available, 0)) return *width;
  const auto space =
      available == min_content ? AvailableSpace{MinContent} : AvailableSpace{Definite, available};
  return slot.cache.widths.remember(available, 0, measurer_.measure(slot.node_index, space).width);
}

float Solver::leaf_height(SlotId id, float width) {
  auto& slot = store_.at(id);
  if (!slot.measure) return 0;
  // The slack keeps content from wrapping when rounding makes its box a hair narrower than its
  // natural width.
  width += tolerance;
  if (slot.cache.natural && slot.cache.natural->width <= width) return slot.cache.natural->height;
  if (const float* height = slot.cache.heights.find(width, 0)) return *height;
  const weft::Size size =
      measurer_.measure(slot.node_index, {AvailableSpace::Kind::Definite, width});
  return slot.cache.heights.remember(width, 0, size.height);
}

bool Solver::width_follows_height(SlotId id) {
  auto& follows = store_.at(id).cache.width_follows_height;
  if (!follows) {
    follows = wraps_columns(store_.style(id)) ||
              std::ranges::any_of(store_.children(id), [&](SlotId child) {
                const CompactStyle& style = store_.style(child);
                // A child's ratio can turn a height that comes from this box into width. This
                // box's own ratio is left to `fit_width`.
                return is_in_flow(style) && (style.aspect_ratio() || width_follows_height(child));
              });
  }
  return *follows;
}

}  // namespace weft_layout
