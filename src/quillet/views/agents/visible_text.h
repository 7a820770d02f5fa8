// Text that an agent wrote, made safe to judge by eye.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// A text with a mark such as "<U+202E>" in place of each character that draws nothing or reorders
/// its neighbours. Line feeds and tabs stay.
struct VisibleText {
  struct Mark {
    std::uint32_t start;
    std::uint32_t end;
  };

  explicit VisibleText(std::string_view source);

  std::string text;
  std::vector<Mark> marks;
};

/// The start of a text as one visible line, for a name or a table's cell.
std::string visible_line(std::string_view text);

/// A highlighted code block in which the marks stand out from text that only looks like one.
El visible_sql(const Kit& kit, std::string_view sql);

}  // namespace quillet::views
