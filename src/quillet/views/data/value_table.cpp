/*
 * Gives the value grids their shared style, columns and cells, and estimates widths from character
 * counts instead of measuring text. The style and both width calculations use the same cell
 * padding, so a change to it reaches all three. value_columns takes its widths and alignment from
 * shapes that run parallel to the result's columns.
 */
#include "quillet/views/data/value_table.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "quillet/views/data/value_text.h"

namespace quillet::views {
namespace {

using weft_kit::table::Cell;
using weft_kit::table::TableStyle;
using weft_kit::table::Width;

constexpr float cell_padding = 10;
constexpr float mono_advance = 7.25f;
/// A generous mean for the header's proportional letters.
constexpr float title_advance = 7;
/// For the key and sort marks beside a title.
constexpr float title_marks = 24;
constexpr float least_first_width = 76;
constexpr float most_first_width = 340;

// Ten characters under the title "id" give 72.5 for the values against 2 * 7 + 24 = 38 for the
// title, so the width is 73 + 20 = 93. Content of 56 or less gets the minimum of 76.
float first_width(const state::ColumnShape& shape) {
  const float values = mono_advance * static_cast<float>(shape.characters);
  const float title = title_advance * static_cast<float>(base::utf8::count(shape.name));
  const float content = std::max(values, title + title_marks);
  return std::clamp(std::ceil(content) + 2 * cell_padding, least_first_width, most_first_width);
}

}  // namespace

TableStyle value_table_style(const Kit& kit) {
  TableStyle style = TableStyle::from_kit(kit);
  style.header = kit.small_strong;
  style.row_height = 26;
  style.cell_padding = cell_padding;
  return style;
}

float mono_width(std::size_t characters) {
  return std::ceil(mono_advance * static_cast<float>(characters)) + 2 * cell_padding;
}

std::vector<TableColumn> value_columns(const QueryResult& result,
                                       std::span<const state::ColumnShape> shapes) {
  std::vector<TableColumn> columns;
  // `shapes` is indexed without a check, so it needs an entry for each result column, in the same
  // order.
  for (std::size_t index = 0; index < result.columns.size(); ++index) {
    const auto& [name, type] = result.columns[index];
    const std::string title = value_preview(name);
    // Keyed by position rather than by name, since a query may return two columns of the same
    // name.
    columns.push_back({.key = column_key(index),
                       .title = title,
                       .width = Width::fixed(first_width(shapes[index])),
                       .align = shapes[index].numeric ? el::Align::End : el::Align::Start,
                       .help = type.empty() ? title : title + " · " + base::utf8::to_lower(type)});
  }
  return columns;
}

Cell value_cell(const Kit& kit, const Value& value, bool is_cursor) {
  Cell cell{.text = value_preview(value), .mono = true, .cursor = is_cursor};
  cell.muted = value.get_if<quillet_core::value::Bytes>() != nullptr;
  // A right-to-left paragraph starts at the right, whichever way the column's others read.
  if (value.get_if<std::string>() && reads_right_to_left(cell.text)) cell.align = el::Align::End;
  if (value.is_null()) {
    cell.color = kit.palette.text_faint;
    cell.italic = true;
  }
  return cell;
}

bool is_narrow(Ui ui, std::string_view key) {
  // A key that has no layout size counts as not narrow. A width of 519 is narrow, 520 is not.
  const auto size = ui.cx.layout_size(key);
  return size && size->width < 520;
}

El bar_text(const Kit& kit, std::string text) {
  El line = el::text(text).font(kit.small).color(kit.palette.text_muted).truncate();
  return line.help(std::move(text)).help_if_elided();
}

}  // namespace quillet::views
