#pragma once

#include <algorithm>
#include <cstddef>

#include "weft/edit/document/model.h"
#include "weft/runtime/selection/selectable_texts.h"
#include "weft/runtime/selection/text_units.h"

namespace weft::runtime {

/// A byte of a text as it is displayed.
struct TextPosition {
  SelectableText text;
  std::size_t offset = 0;
};

/// Two ends that lie in one text, or in two texts of one selection group.
struct HeldSelection {
  TextPosition anchor;
  TextPosition focus;
  /// What the press selected in the anchor's text; a drag grows from it by the same `unit`.
  edit::ByteRange pressed{};
  TextUnit unit = TextUnit::Character;

  static HeldSelection within(const SelectableText& text, edit::ByteRange range,
                              TextUnit unit = TextUnit::Character) {
    return {{text, range.start}, {text, range.end}, range, unit};
  }
  static HeldSelection whole(const TextSpan& span) {
    const std::size_t end = span.last.content().size();
    if (span.first.path == span.last.path) return within(span.first, {0, end});
    return {{span.first, 0}, {span.last, end}};
  }

  bool in_one_text() const { return anchor.text.path == focus.text.path; }
  bool collapsed() const { return in_one_text() && anchor.offset == focus.offset; }
  bool backward() const {
    return in_one_text() ? focus.offset < anchor.offset : focus.text.order < anchor.text.order;
  }
  const TextPosition& start() const { return backward() ? focus : anchor; }
  const TextPosition& end() const { return backward() ? anchor : focus; }
  TextSpan span() const { return {start().text, end().text}; }

  /// What is selected of a text from the span, which is `length` bytes long.
  edit::ByteRange range_in(const KeyPath& path, std::size_t length) const {
    return {path == start().text.path ? std::min(start().offset, length) : 0,
            path == end().text.path ? std::min(end().offset, length) : length};
  }
};

}  // namespace weft::runtime
