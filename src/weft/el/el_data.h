#pragma once

// The inside of an element, for the commit and for tests. Views need only "weft/el/el.h".

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/el/el.h"
#include "weft/el/extras.h"
#include "weft/el/focus.h"
#include "weft/el/handlers.h"
#include "weft/el/text_spec.h"
#include "weft/el/visual.h"
#include "weft_layout/style.h"

namespace weft::memo {
struct Shared;
}  // namespace weft::memo

namespace weft::el {

/// Makes an element a virtual list.
struct VirtualSpec {
  /// The height assumed for rows that have not been measured; absent until `virtualize`.
  std::optional<float> row_estimate;
  /// Without a source, the element's children are the rows.
  std::optional<RowSource> rows;
  /// While this and the row count stay the same, so do the keys.
  std::optional<std::uint64_t> rows_version;
  std::optional<float> overscan;

  bool operator==(const VirtualSpec&) const = default;
};

/// An element without its children. A node takes these records over as they are.
struct ElParts {
  /// Static text.
  std::string_view role = "group";
  weft_layout::CompactStyle style;
  Visual visual;
  Flags flags;
  Factors factors;
  /// The spring of this element and of its descendants.
  std::optional<weft_motion::Spring> motion;

  Cold<TextSpec> text;
  Cold<InputSpec> input;
  Cold<FocusSpec> focus;
  Cold<Handlers> handlers;
  Cold<Extras> extras;
  Cold<VirtualSpec> list;
};

struct ElData : ElParts, Recycled {
  std::optional<std::string> key;
  /// The element's own children; they follow the memoised ones.
  ChildList children;
  std::shared_ptr<const memo::Shared> memo_shared;
  /// This element or a descendant is a virtual list.
  bool has_virtual = false;

  bool is_virtual() const { return list && list->row_estimate; }
  std::span<const El> memo_children() const;
  std::size_t child_count() const { return memo_children().size() + children.size(); }
  /// Counts through the memoised children and then the own ones.
  const El& child_at(std::size_t position) const;
  /// Turns the memoised children into own ones, so that they can be changed.
  void expand_memo();
};

}  // namespace weft::el
