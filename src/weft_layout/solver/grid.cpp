/*
 * Lays out a grid whose columns share the width equally where their content permits, with one cell
 * to an item. Cells are assigned when the layout object is built; columns are then sized from the
 * items' minimum widths, and rows from the heights that items have at those column widths, so the
 * columns must be settled first. Measuring returns the total of the tracks, while arranging also
 * shares out spare room and places the items. Item boxes start with percentages unresolved and are
 * resolved anew once their cell is known.
 */
#include "weft_layout/solver/grid.h"

#include <numeric>
#include <utility>
#include <vector>

#include "weft_layout/solver/alignment.h"

namespace weft_layout::grid {
namespace {

using enum Axis;

struct Item {
  Box box;  // Percentages are still unresolved: they refer to the cell.
  std::size_t column = 0;
  std::size_t row = 0;
};

/// The columns or the rows.
struct Tracks {
  std::vector<float> sizes;
  float gap = 0;

  float total() const {
    // An empty list is caught first, since its unsigned size minus one would wrap round.
    return sizes.empty() ? 0
                         : std::accumulate(sizes.begin(), sizes.end(), gap * (sizes.size() - 1));
  }

  std::vector<float> starts(float origin, Spacing spacing) const {
    std::vector<float> result;
    origin += spacing.leading;
    // The exchange returns the old origin while storing the next one: from 0, sizes of 50 and 30
    // with a gap of 10 start at 0 and 60.
    for (float size : sizes)
      result.push_back(std::exchange(origin, origin + size + gap + spacing.between));
    return result;
  }
};

class GridLayout {
 public:
  GridLayout(Solver& solver, SlotId slot, const CompactStyle& style, Pair percent_base)
      : solver_(solver), style_(style) {
    solver.for_each_in_flow(slot, {unknown, unknown},
                            [&](const Box& box) { items_.push_back({box}); });
    columns_.gap = known_or(resolve(style.gap(X), percent_base.x), 0);
    rows_.gap = known_or(resolve(style.gap(Y), percent_base.y), 0);
    assign_cells();
  }

  float content_width(float available) {
    size_columns_to_minimum();
    if (available == max_content) {
      // Columns are equal in their widest form, so the neediest item sets them all: a widest of
      // 120 in three columns with gaps of 10 gives 380.
      float fraction = std::ranges::max(columns_.sizes);
      for (const Item& item : items_) {
        fraction = std::max(fraction, solver_.fit_width(item.box, max_content) + item.box.margin.x);
      }
      std::ranges::fill(columns_.sizes, fraction);
    }
    return columns_.total();
  }

  float content_height(float width) {
    size_columns(width);
    size_rows(unknown);
    return rows_.total();
  }

  void arrange(const ContentBox& content) {
    size_columns(content.size.x);
    // A height that came from the content is unknown here and sets no limit on the rows.
    size_rows(content.percent_base.y);
    if (float spare = content.size.y - rows_.total();
        spare > 0 && style_.align_content == Justify::Stretch) {
      for (float& row : rows_.sizes) row += spare / rows_.sizes.size();
    }
    // The columns fill the width or overflow it, so their spare room is about zero or negative; an
    // overflow of 20 with Center starts them 10 further left.
    const auto lefts = columns_.starts(
        content.origin.x, distribute(style_.justify_content, content.size.x - columns_.total(),
                                     columns_.sizes.size(), false));
    const auto tops = rows_.starts(content.origin.y,
                                   distribute(style_.align_content, content.size.y - rows_.total(),
                                              rows_.sizes.size(), false));
    for (const Item& item : items_) {
      place(item.box.slot, {lefts[item.column], tops[item.row]},
            {columns_.sizes[item.column], rows_.sizes[item.row]});
    }
  }

 private:
  void assign_cells() {
    std::vector<bool> taken(style_.columns());
    for (Item& item : items_) {
      // Explicit cells are claimed first, in the first row, so that the flow below can go round
      // them. Items may share one, and a cell past the end adds columns.
      if (auto cell = item.box.style->grid_cell()) {
        item.column = *cell;
        if (item.column >= taken.size()) taken.resize(item.column + 1);
        taken[item.column] = true;
      }
    }
    columns_.sizes.resize(taken.size());
    std::size_t next = 0;
    for (Item& item : items_) {
      if (!item.box.style->grid_cell()) {
        while (next < taken.size() && taken[next]) ++next;
        // With three columns and cell 1 taken, the other items go to columns 0 and 2, then to
        // column 0 of row 1.
        item.column = next % taken.size();
        item.row = next++ / taken.size();
      }
      if (item.row >= rows_.sizes.size()) rows_.sizes.resize(item.row + 1);
    }
  }

  // Whether the item holds its track open to the size of its content.
  static bool resists_shrinking(const Box& box, Axis axis) {
    return box.has_automatic_minimum(axis) || is_known(box.size[axis]);
  }

  void size_columns_to_minimum() {
    for (const auto& [box, column, row] : items_) {
      const float least =
          resists_shrinking(box, X) ? solver_.fit_width(box, min_content) : box.floor(X);
      columns_.sizes[column] = std::max(columns_.sizes[column], least + box.margin.x);
    }
  }

  // Columns that need more than an equal share keep their minimum; the others share the rest.
  void size_columns(float width) {
    size_columns_to_minimum();
    // Widest first, because taking out a column above the equal share lowers the share of the
    // rest. At a width of 300 without gaps, minimums of 160, 40 and 20 become 160, 70 and 70.
    std::vector<float> widest_first = columns_.sizes;
    std::ranges::sort(widest_first, std::greater());
    float room = width - columns_.gap * (widest_first.size() - 1);
    std::size_t sharing = widest_first.size();
    for (float least : widest_first) {
      if (least <= room / sharing) break;
      room -= least;
      // No column fits into its share, so they keep their minimums and overflow.
      if (--sharing == 0) return;
    }
    for (float& column : columns_.sizes) column = std::max(column, room / sharing);
  }

  // Rows grow from their minimum to their content's height, evenly, as far as `height` allows.
  void size_rows(float height) {
    std::vector<float> wanted(rows_.sizes.size());
    for (const Item& item : items_) {
      const float cell_width = columns_.sizes[item.column];
      // Resolved against the real column now; percentage heights stay automatic, as the row has no
      // height yet.
      const Box box = solver_.box(item.box.slot, {cell_width, unknown});
      const float natural = solver_.fit_height(box, width_in_cell(box, cell_width));
      const float least = resists_shrinking(box, Y) ? natural : box.floor(Y);
      wanted[item.row] = std::max(wanted[item.row], natural + box.margin.y);
      rows_.sizes[item.row] = std::max(rows_.sizes[item.row], least + box.margin.y);
    }
    const float growth =
        is_known(height) ? even_growth(wanted, height - rows_.total()) : max_content;
    for (std::size_t row = 0; row < wanted.size(); ++row) {
      rows_.sizes[row] = std::min(wanted[row], rows_.sizes[row] + growth);
    }
  }

  // The most that any row may grow for all of them to use no more than `spare`.
  float even_growth(std::vector<float> needs, float spare) const {
    for (std::size_t row = 0; row < needs.size(); ++row) needs[row] -= rows_.sizes[row];
    // Smallest need first, so that what it leaves unused goes to the rest. Needs of 10, 50 and 60
    // in a spare 90 return 40, and growth of 10, 40 and 40 uses it up.
    std::ranges::sort(needs);
    std::size_t growing = needs.size();
    for (float need : needs) {
      if (need > spare / growing) return std::max(spare / growing, 0.f);
      spare -= need;
      --growing;
    }
    return max_content;
  }

  static float width_in_cell(const Box& box, float cell_width) {
    return known_or(box.specified(X), box.stretched(X, cell_width));
  }

  void place(SlotId slot, Pair cell_origin, Pair cell_size) {
    // The cell is final, so percentage heights resolve against it now.
    const Box box = solver_.box(slot, cell_size);
    const Align align = alignment_of(*box.style, style_);
    // A height from the style or a ratio wins over stretching, and the item is then aligned within
    // the cell.
    const bool stretches = align == Align::Stretch && !is_known(box.size.y) && !is_known(box.ratio);
    const float width = width_in_cell(box, cell_size.x);
    const float height = stretches ? box.stretched(Y, cell_size.y) : solver_.fit_height(box, width);
    const float drop = leading_share(align) * (cell_size.y - height - box.margin.y);
    solver_.place(box,
                  {.origin = {cell_origin.x + box.style->margin(Side::Left),
                              cell_origin.y + box.style->margin(Side::Top) + drop},
                   .size = {width, height},
                   .definite_height = stretches || is_known(box.size.y) || is_known(box.ratio)});
  }

  Solver& solver_;
  const CompactStyle& style_;
  std::vector<Item> items_;
  Tracks columns_;
  Tracks rows_;
};

}  // namespace

float content_width(Solver& solver, SlotId slot, const CompactStyle& style, float available) {
  return GridLayout(solver, slot, style, {unknown, unknown}).content_width(available);
}

float content_height(Solver& solver, SlotId slot, const CompactStyle& style, float width) {
  return GridLayout(solver, slot, style, {width, unknown}).content_height(width);
}

void arrange(Solver& solver, SlotId slot, const CompactStyle& style, const ContentBox& content) {
  GridLayout(solver, slot, style, content.percent_base).arrange(content);
}

}  // namespace weft_layout::grid
