#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "weft/core/geometry.h"
#include "weft/el/cold.h"
#include "weft/el/extras.h"
#include "weft/el/focus.h"
#include "weft/el/handlers.h"
#include "weft/el/text_spec.h"
#include "weft/el/visual.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"
#include "weft/text/layout.h"
#include "weft/text/run.h"
#include "weft_layout/style.h"

namespace weft_layout {
enum class SlotId : std::uint32_t;
}
#include "weft_motion/spring.h"

namespace weft::runtime {

/// The bytes of a text that an ellipsis replaces in its layout.
struct Elision {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const Elision&) const = default;
};

/// An image's width over its height; 0 while it is empty.
float pixel_ratio(const Pixels& pixels);

/// How a node moves when the growth stack around it changes.
enum class StackRide : std::uint8_t { None, WithRow, WithParent };

struct MemoMark;

/// What the runtime works out for few nodes. An element's own rare settings are `Node::extras`.
struct NodeCold {
  /// Width over height of the image, as the commit laid it out. Such a node is never copied into
  /// the next commit, so a change of the image's ratio is laid out by the next commit.
  std::optional<float> image_ratio;
  /// The element's own trace scope, or the nearest one above it.
  std::optional<el::TraceScope> trace_scope;
  /// The room that an element with a `fit` ratio is fitted into.
  std::optional<weft_layout::CompactStyle> fit_room;
  /// The memoised build that the node's first children can be copied for.
  std::shared_ptr<const MemoMark> memo;
};

/// One element of a committed view. Its larger parts are shared, so a copy allocates nothing; an
/// absent part reads as its default.
struct Node {
  /// Stable for as long as the path stays in use.
  NodeId id = NodeId::None;
  KeyPath path;
  /// The element's own key is this many bytes at the end of `path`; absent when it has none.
  std::optional<std::uint32_t> key_size;
  /// Always a smaller index than the node's own.
  std::optional<NodeIndex> parent;
  /// The node's place in the layout store.
  weft_layout::SlotId slot{};
  /// The accessibility role; static text.
  std::string_view role = "group";

  /// The border box in window points, before any scrolling or motion.
  Rect rect;
  /// The same box relative to the parent's.
  Rect local;
  /// From the border box to the content box.
  Edges inset;

  /// `inert` and `no_motion` include what the node inherits.
  el::Flags flags;
  StackRide stack_ride = StackRide::None;
  el::Factors factors;
  /// The element's own spring, or its parent's.
  weft_motion::Spring spring;
  el::Visual visual;
  /// The element's own hover motion, or that of its anchor or parent.
  Cold<el::AnimPair> hover_anims;

  Cold<el::TextSpec> text;
  weft::text::LayoutRef layout;
  /// Stands in for `layout` where a text is one run in one style.
  weft::text::RunLayoutRef run_layout;
  std::optional<Elision> elision;

  Cold<el::InputSpec> input;
  Cold<el::FocusSpec> focus;
  Cold<el::Handlers> handlers;
  Cold<el::Extras> extras;
  Cold<NodeCold> cold;

  std::optional<std::string_view> key() const {
    if (!key_size) return std::nullopt;
    return path.view().substr(path.view().size() - *key_size);
  }
  /// Whether `name` is the node's path, or a selector that ends in its key.
  bool named(std::string_view name) const;

  bool is_editable() const { return input && input->on_edit; }
  bool takes_focus() const { return focus->focusable || is_editable(); }
  bool is_selectable() const { return text && text->selectable && !text->secret && !input; }
  bool is_modal() const { return handlers->modal.has_value(); }

  /// Null unless the node is a scroll viewport.
  const el::ScrollSpec* scroll() const { return extras->scroll ? &*extras->scroll : nullptr; }
  bool scrolls_x() const { return scroll() && scroll()->scrolls_x(); }
  bool scrolls_y() const { return scroll() && scroll()->scrolls_y(); }
  bool sticks_to_bottom() const { return scroll() && scroll()->stick_to_bottom; }
};

}  // namespace weft::runtime
