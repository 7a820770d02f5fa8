#include "quillet/views/shared/visible_sql.h"

#include <utility>
#include <vector>

#include "quillet/ops/visible_text.h"
#include "quillet/views/shared/pieces.h"

namespace quillet::views {

El visible_sql(const Kit& kit, std::string_view sql) {
  ops::VisibleText visible(sql);
  std::vector<weft::TextHighlight> highlights;
  for (const auto [start, end] : visible.marks)
    highlights.push_back({.start = start, .end = end, .color = kit.palette.danger.border});
  return code_block(kit, "sql", std::move(visible.text), std::move(highlights));
}

}  // namespace quillet::views
