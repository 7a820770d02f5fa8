/*
 * Sizes and places the children of a flex container along a main and a cross axis. An object built
 * for one call collects the in-flow children as items, finds their base and clamped sizes, breaks
 * them into lines, flexes the lines, sizes them across and then positions the items; the measuring
 * calls run fewer of these steps and return a size. The order matters, since later steps read
 * sizes that earlier ones wrote into the shared lists. Measuring a child can lead back here
 * through the solver, so those lists are lent by depth.
 */
#include "weft_layout/solver/flex.h"

#include <memory>
#include <span>
#include <vector>

#include "weft_layout/solver/alignment.h"

namespace weft_layout::flex {
namespace {

using enum Axis;

struct Item {
  Box box;
  Align align;
  bool stretches = false;
  bool has_definite_basis = false;
  bool frozen = false;
  // The size that flexing starts from, before the limits apply; `size` holds the clamped one.
  float base = 0;
  float min_main = 0;
  float violation = 0;  // What clamping added to the last flexed size.
  Pair size{unknown, unknown};
};

struct Line {
  std::span<Item> items;
  float cross = 0;
};

/// The item and line lists of a container being solved, lent by nesting depth, so that a solve
/// allocates only where its tree is deeper or wider than the trees this thread solved before.
class Scratch {
 public:
  Scratch() {
    if (depth_ == stack_.size()) stack_.push_back(std::make_unique<Lists>());
    // The lists sit behind a pointer, so a nested solve that grows the stack leaves the outer
    // solve's references valid.
    lists_ = stack_[depth_++].get();
    lists_->items.clear();
    lists_->lines.clear();
  }
  ~Scratch() {
    --depth_;
    // A rare wide container gives its memory back.
    if (lists_->items.capacity() > kKeptItems) lists_->items = {};
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::vector<Item>& items() { return lists_->items; }
  std::vector<Line>& lines() { return lists_->lines; }

 private:
  static constexpr std::size_t kKeptItems = 1024;
  struct Lists {
    std::vector<Item> items;
    std::vector<Line> lines;
  };

  static thread_local std::vector<std::unique_ptr<Lists>> stack_;
  static thread_local std::size_t depth_;
  Lists* lists_;
};

thread_local std::vector<std::unique_ptr<Scratch::Lists>> Scratch::stack_;
thread_local std::size_t Scratch::depth_ = 0;

/// One run of the algorithm over one container.
class FlexLayout {
 public:
  // A gap that is a percentage of an unknown size counts as 0.
  FlexLayout(Solver& solver, SlotId slot, const CompactStyle& style, const ContentBox& content)
      : solver_(solver),
        style_(style),
        content_(content),
        main_(main_axis(style)),
        cross_(other(main_)),
        gap_{known_or(resolve(style.gap(X), content.percent_base.x), 0),
             known_or(resolve(style.gap(Y), content.percent_base.y), 0)} {
    items_.reserve(solver.child_count(slot));
    solver.for_each_in_flow(slot, content.percent_base, [&](const Box& box) { add_item(box); });
  }

  float content_width(float available) {
    if (main_ == X) return row_width(available);
    if (is_single_line() || available == min_content) return widest_contribution(available);
    size_items();
    // An unknown height sets no limit and gives one column. With a height of 100, two items 60
    // tall fall into separate columns, whose widths add up.
    break_lines(known_or(content_.size.y, max_content));
    size_lines();
    return total_cross();
  }

  float content_height(float wrap_at) {
    size_items();
    if (main_ == Y) {
      break_lines(wrap_at);
      float tallest = 0;
      for (const Line& line : lines_) tallest = std::max(tallest, used_main(line));
      return tallest;
    }
    break_lines(content_.size.x);
    // Flexing comes before the cross sizes because an item's height is measured at its final
    // width.
    for (Line& line : lines_) flex_line(line);
    size_lines();
    return total_cross();
  }

  void arrange() {
    size_items();
    break_lines(content_.size[main_]);
    for (Line& line : lines_) flex_line(line);
    if (is_single_line()) {
      for (Line& line : lines_) line.cross = content_.size[cross_];
    } else {
      size_lines();
    }
    place_lines();
  }

 private:
  bool is_single_line() const { return style_.wrap == Wrap::None; }

  void add_item(const Box& box) {
    Item& item = items_.emplace_back(box, alignment_of(*box.style, style_));
    item.stretches = item.align == Align::Stretch && box.style->size(cross_).is_auto();
    const float room = content_.percent_base[cross_];
    // A stretched item in a lone line of known size has its cross size already, so its main size
    // can be worked out from it. With wrapping, the line has no size yet and an automatic one
    // stays unknown.
    item.size[cross_] = item.stretches && is_single_line() && is_known(room)
                            ? box.stretched(cross_, room)
                            : box.specified(cross_);
  }

  float contribution(const Item& item, float available) {
    const float height = main_ == X ? item.size.y : item.box.specified(Y);
    return solver_.fit_width(item.box, available, height) + item.box.margin.x;
  }

  float widest_contribution(float available) {
    float widest = 0;
    for (const Item& item : items_) widest = std::max(widest, contribution(item, available));
    return widest;
  }

  // An item that can't flex from its basis towards its content's width counts as it will be.
  float row_contribution(Item& item, float available) {
    const float wanted = contribution(item, available);
    if (!is_known(resolve(item.box.style->basis(), unknown))) return wanted;
    size_item(item);
    const float base = item.base + item.box.margin.x;
    // With no margins or limits, a basis of 100 against a wanted 60 counts as 100 if flex_shrink
    // is 0, and as 60 otherwise.
    const bool is_stuck = base > wanted ? item.box.style->flex_shrink == 0
                                        : base < wanted && item.box.style->flex_grow == 0;
    return is_stuck ? outer(item, X) : wanted;
  }

  float row_width(float available) {
    // Without this, the unsigned count minus one would wrap round to a huge number of gaps.
    if (items_.empty()) return 0;
    if (!is_single_line() && available == min_content) return widest_contribution(available);
    float total = gap_.x * (items_.size() - 1);
    for (Item& item : items_) total += row_contribution(item, available);
    return is_single_line() ? total : std::max(total, widest_contribution(min_content));
  }

  void size_items() {
    for (Item& item : items_) size_item(item);
  }

  // Finds the flex base size and the hypothetical main size.
  void size_item(Item& item) {
    const Box& box = item.box;
    const Length basis = box.style->basis();
    item.base = basis.is_auto() ? box.size[main_] : resolve(basis, content_.percent_base[main_]);
    // Noted before the next step fills in a size from the content, which would look definite too.
    item.has_definite_basis = is_known(item.base);
    if (!item.has_definite_basis) item.base = natural_main(item);
    item.base = std::max(item.base, box.padding[main_]);
    item.min_main = std::max(box.floor(main_), automatic_minimum(item));
    item.size[main_] = clamp_main(item, item.base);
  }

  float clamp_main(const Item& item, float size) const {
    // The minimum is applied last and wins: a maximum of 80 and a minimum of 100 give 100.
    return std::max(std::min(size, item.box.max[main_]), item.min_main);
  }

  // A column's item needs a width before its height can be measured.
  float width_in_column(const Item& item, float room, float height = unknown) {
    // A max-content width, settled without a height, is settled again once the basis gives one.
    if (is_known(height) && item.box.style->size(X).kind == Length::Kind::MaxContent)
      return item.box.clamp(X, solver_.content_width(item.box, max_content, height));
    if (is_known(item.size.x)) return item.size.x;
    return solver_.fit_width(item.box, known_or(room - item.box.margin.x, max_content), height);
  }

  float natural_main(const Item& item) {
    const Box& box = item.box;
    if (main_ == Y) {
      // A basis that stands for the content leaves the height out: only a definite width passes
      // through the ratio.
      const float width = width_in_column(item, content_.size.x);
      return is_known(box.ratio) ? box.transferred(Y, width) : solver_.content_height(box, width);
    }
    if (is_known(box.ratio) && is_known(item.size.y)) return box.transferred(X, item.size.y);
    return solver_.content_width(box, max_content, item.size.y);
  }

  float automatic_minimum(const Item& item) {
    const Box& box = item.box;
    if (!box.has_automatic_minimum(main_)) return 0;
    // The minimum lies below an automatic basis, so an item that can't shrink needs no measuring.
    if (box.style->flex_shrink == 0 && box.style->basis().is_auto() && !is_known(box.ratio))
      return 0;

    const float cross = main_ == X ? item.size.y : width_in_column(item, content_.size.x);
    const float content = main_ == X ? solver_.content_width(box, min_content, cross)
                                     : solver_.content_height(box, cross);
    // Without a ratio or a cross size the transferred size is NaN and counts as 0, which leaves
    // the content's size.
    const float least = std::max(content, known_or(box.transferred(main_, cross), 0));
    // Content can't hold an item above its style's own size or maximum: content of 120 in an item
    // of size 80 gives a minimum of 80.
    return std::min({least, known_or(box.size[main_], max_content), box.max[main_]});
  }

  float outer(const Item& item, Axis axis) const { return item.size[axis] + item.box.margin[axis]; }

  void break_lines(float limit) {
    if (is_single_line()) limit = max_content;
    float used = 0;
    for (Item& item : items_) {
      // The gap is added ahead of the item and dropped again if the item opens a line. With a
      // limit of 100 and a gap of 10, two items of 45 make exactly 100 and stay together; a third
      // starts a new line at 45.
      used += gap_[main_] + outer(item, main_);
      // The first item opens a line even if it is too long, so no line is empty, which used_main
      // relies on when it counts gaps.
      if (lines_.empty() || used > limit + tolerance) {
        lines_.push_back({{&item, 1}});
        used = outer(item, main_);
      } else {
        lines_.back().items = {lines_.back().items.data(), &item + 1};
      }
    }
  }

  float used_main(const Line& line) const {
    float used = gap_[main_] * (line.items.size() - 1);
    for (const Item& item : line.items) used += outer(item, main_);
    return used;
  }

  // Shares the line's spare or missing room. Items that run into a limit are frozen there, and the
  // others share again.
  void flex_line(Line& line) {
    const bool grows = used_main(line) < content_.size[main_];
    auto factor = [&](const Item& item) {
      return grows ? item.box.style->flex_grow : item.box.style->flex_shrink;
    };
    auto weight = [&](const Item& item) {
      // Shrinking is weighted by the base without its padding, so larger items give up more:
      // unpadded bases of 200 and 100 that must lose 60 at equal factors lose 40 and 20.
      return grows ? factor(item) : factor(item) * (item.base - item.box.padding[main_]);
    };
    for (Item& item : line.items) {
      // Items that can't flex, or that a limit has already moved against the line's direction,
      // keep their clamped size from the start.
      item.frozen = !(factor(item) > 0) ||
                    (grows ? item.base > item.size[main_] : item.base < item.size[main_]);
    }

    float first_spare = unknown;
    while (!std::ranges::all_of(line.items, &Item::frozen)) {
      float factors = 0, weights = 0;
      for (Item& item : line.items) {
        if (item.frozen) continue;
        // Back to the base, so that the room computed below counts frozen items at their final
        // size and the others unflexed.
        item.size[main_] = item.base;
        factors += factor(item);
        weights += weight(item);
      }
      float spare = content_.size[main_] - used_main(line);
      // Kept from the first round, so that the fraction is taken of the full room and not of what
      // remains. Two items with a factor of 0.25 in a spare 100 claim 50 and get 25 each.
      first_spare = known_or(first_spare, spare);
      // Factors that add up to less than one claim only that fraction of the room.
      if (factors < 1 && std::abs(first_spare * factors) < std::abs(spare))
        spare = first_spare * factors;

      float violations = 0;
      for (Item& item : line.items) {
        if (item.frozen) continue;
        const float flexed = item.base + (weights > 0 ? spare * (weight(item) / weights) : 0);
        item.size[main_] = clamp_main(item, flexed);
        item.violation = item.size[main_] - flexed;
        violations += item.violation;
      }
      for (Item& item : line.items) {
        // The sign of the total picks the side to freeze, and a non-zero total has an item on that
        // side, so the loop ends. Two items growing equally from 0 into 100, one with a maximum of
        // 30, come to 50 each: the total is -20, the capped one freezes at 30 and the other then
        // gets 70.
        item.frozen |= violations > 0   ? item.violation > 0
                       : violations < 0 ? item.violation < 0
                                        : true;
      }
    }
  }

  bool has_definite_height(const Item& item) const {
    if (is_known(item.box.ratio)) return true;
    // A stretched item takes its height from the line and not from its own content, so percentages
    // inside it may refer to it.
    if (main_ == X) return item.stretches || is_known(item.box.size.y);
    return item.has_definite_basis || is_known(content_.percent_base.y);
  }

  float fit_cross(const Item& item, float room) {
    if (main_ == Y)
      return width_in_column(item, room, has_definite_height(item) ? item.size.y : unknown);
    // Reads the item's main size, so flex_line must have run on its line.
    return is_known(item.size.y) ? item.size.y : solver_.fit_height(item.box, item.size.x);
  }

  void size_lines() {
    for (Line& line : lines_) {
      for (const Item& item : line.items)
        line.cross =
            std::max(line.cross, fit_cross(item, content_.size[cross_]) + item.box.margin[cross_]);
    }
  }

  float total_cross() const {
    float total = lines_.empty() ? 0 : gap_[cross_] * (lines_.size() - 1);
    for (const Line& line : lines_) total += line.cross;
    return total;
  }

  void place_lines() {
    const float spare = content_.size[cross_] - total_cross();
    const Spacing spacing =
        distribute(style_.align_content, spare, lines_.size(), is_reversed(style_, cross_));
    float offset = spacing.leading;
    for (Line& line : lines_) {
      // Stretch gets no spacing from distribute; the spare room goes into the lines instead, so 60
      // over three lines adds 20 to each.
      if (style_.align_content == Justify::Stretch && spare > 0)
        line.cross += spare / lines_.size();
      place_line(line, offset);
      offset += line.cross + gap_[cross_] + spacing.between;
    }
  }

  void place_line(const Line& line, float line_offset) {
    const Spacing spacing =
        distribute(style_.justify_content, content_.size[main_] - used_main(line),
                   line.items.size(), is_reversed(style_, main_));
    float offset = spacing.leading;
    for (Item& item : line.items) {
      // Fitted again because the line, and not the container, is now the room for an automatic
      // width in a column.
      item.size[cross_] =
          item.stretches ? item.box.stretched(cross_, line.cross) : fit_cross(item, line.cross);
      Placement placement{.size = item.size, .definite_height = has_definite_height(item)};
      placement.origin[main_] = position(item, main_, offset);
      placement.origin[cross_] =
          position(item, cross_,
                   line_offset + leading_share(item.align) * (line.cross - outer(item, cross_)));
      solver_.place(item.box, placement);
      offset += outer(item, main_) + gap_[main_] + spacing.between;
    }
  }

  // The left or top of an item whose margin box starts `offset` along the flow.
  float position(const Item& item, Axis axis, float offset) const {
    // Offsets run along the flow and are mirrored at this one step. In a reversed row 300 wide, an
    // item of 80 at offset 0 lands at 220.
    if (is_reversed(style_, axis)) offset = content_.size[axis] - offset - outer(item, axis);
    return content_.origin[axis] + offset + item.box.style->margin(start_side(axis));
  }

  Solver& solver_;
  const CompactStyle& style_;
  const ContentBox content_;
  const Axis main_;
  const Axis cross_;
  const Pair gap_;
  Scratch scratch_;
  std::vector<Item>& items_ = scratch_.items();
  std::vector<Line>& lines_ = scratch_.lines();
};

}  // namespace

float content_width(Solver& solver, SlotId slot, const CompactStyle& style, float available,
                    float height) {
  // The width is what is being measured, so percentages of it are unknown and act as automatic.
  const Pair size{unknown, height};
  return FlexLayout(solver, slot, style, {.size = size, .percent_base = size})
      .content_width(available);
}

float content_height(Solver& solver, SlotId slot, const CompactStyle& style, float width,
                     float wrap_at) {
  const Pair size{width, unknown};
  return FlexLayout(solver, slot, style, {.size = size, .percent_base = size})
      .content_height(wrap_at);
}

void arrange(Solver& solver, SlotId slot, const CompactStyle& style, const ContentBox& content) {
  FlexLayout(solver, slot, style, content).arrange();
}

}  // namespace weft_layout::flex
