#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/edit/document/model.h"

namespace weft::edit::html {

/// A start or end tag. `attributes` points into the input.
struct Tag {
  std::string name;  ///< in lower case
  std::string_view attributes;
  bool is_end = false;
  /// It has no content and no end tag: it closes itself, or is an element like `img`.
  bool is_void = false;

  /// Reads what stands between "<" and ">".
  static Tag parse(std::string_view inside);

  bool is_heading() const;
};

/// What an element does to the inline formatting of its content.
struct MarkChanges {
  std::vector<Mark> added;
  std::vector<MarkKind> removed;
};

/// From the element's name, its link or pill attribute, and its inline style.
MarkChanges mark_changes(const Tag& tag);

}  // namespace weft::edit::html
