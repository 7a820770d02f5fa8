#include "quillet/ops/column_shapes.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/utf8.h"
#include "quillet/ops/value_text.h"
#include "quillet/ops/visible_text.h"

namespace quillet::ops {
namespace {

using quillet_core::value::Bytes;
using quillet_core::value::ResultColumn;
using state::ColumnShape;

constexpr std::size_t sampled_rows = 200;
constexpr std::size_t most_characters = 64;

bool is_number(const Value& value) {
  return value.get_if<std::int64_t>() || value.get_if<double>();
}

// Numbers that a float or a signed integer could not hold arrive as text.
bool is_exact_number_type(std::string_view type_name) {
  const std::string type = base::ascii::to_lower(type_name);
  return type == "numeric" || type == "decimal" || type == "money" || type.ends_with("unsigned");
}

std::size_t characters_of(const Value& value) {
  // As wide as a cell shows them, with their size before them.
  if (const auto* bytes = value.get_if<Bytes>())
    return base::utf8::count(bytes_preview(bytes->data));
  if (const auto* number = value.get_if<double>()) return float_preview(*number).size();
  const auto* text = value.get_if<std::string>();
  if (!text) return value.display().value_or("NULL").size();

  std::size_t cells = 0;
  for (const base::utf8::Char c : base::utf8::Chars(base::utf8::prefix(*text, most_characters)))
    // Ideographs and emoji are twice as wide, and what draws nothing shows as a mark.
    cells += c.code >= 0x2E80 && shown_characters(c.code) == 1 ? 2 : shown_characters(c.code);
  return cells;
}

ColumnShape shape_of(const QueryResult& result, std::size_t column) {
  std::vector<std::size_t> lengths;
  std::size_t numbers = 0, others = 0;
  for (std::size_t row = 0; row < std::min(result.rows.size(), sampled_rows); ++row) {
    const Value& value = result.rows[row][column];
    lengths.push_back(std::clamp<std::size_t>(characters_of(value), 1, most_characters));
    if (!value.is_null()) ++(is_number(value) ? numbers : others);
  }
  const bool numeric =
      (numbers > 0 && others == 0) || is_exact_number_type(result.columns[column].type_name);
  if (lengths.empty()) return {result.columns[column].name, 0, numeric};

  // A few long texts may be cut, but a number that is cut misleads.
  std::ranges::sort(lengths);
  const std::size_t usual = lengths[lengths.size() * 9 / 10];
  const bool fit_all = numeric || lengths.back() <= usual + 8;
  return {result.columns[column].name, fit_all ? lengths.back() : usual, numeric};
}

}  // namespace

void update_shapes(std::vector<ColumnShape>& shapes, const QueryResult& result) {
  if (result.columns.empty()) return;
  if (!std::ranges::equal(shapes, result.columns, {}, &ColumnShape::name, &ResultColumn::name))
    shapes.assign(result.columns.size(), {});

  // Columns widen for what later pages hold, but never narrow, so that they hold still.
  for (std::size_t column = 0; column < shapes.size(); ++column) {
    const ColumnShape seen = shape_of(result, column);
    ColumnShape& kept = shapes[column];
    if (kept.characters == 0 || (seen.numeric && !kept.numeric)) {
      kept = seen;
    } else {
      kept.characters = std::max(kept.characters, seen.characters);
    }
  }
}

}  // namespace quillet::ops
