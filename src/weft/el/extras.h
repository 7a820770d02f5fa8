#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/el/cold.h"
#include "weft/el/look.h"
#include "weft/events/live.h"
#include "weft_motion/curve.h"
#include "weft_motion/growth.h"
#include "weft_motion/looping.h"
#include "weft_motion/transition.h"

namespace weft::el {

using weft_motion::GrowthSpec;

/// One-bit settings that a node copies from its element.
struct Flags {
  /// Takes neither focus nor input; inherited.
  bool inert = false;
  /// Never animates; inherited.
  bool no_motion = false;
  /// A layout animation moves the width ahead of the height.
  bool width_leads = false;
  /// As a growth row: its content keeps arriving.
  bool grow_only = false;
  /// As a growth row: long distances take longer.
  bool grow_stretch = false;
  /// Inside a growth row: moves with its parent.
  bool ride = false;
  /// A virtual row that appears without an entrance; written by the commit.
  bool quiet_mount = false;
  bool select_group = false;
  bool titlebar = false;
  bool ime_area = false;
  /// A row of a list of like items.
  bool list_row = false;
  /// A modal inside keeps its scope to this element: what lies outside stays usable.
  bool holds_modals = false;

  bool operator==(const Flags&) const = default;
};

struct Factors {
  float scale = 1;
  /// The rate of the element's own animations.
  float time_scale = 1;

  bool operator==(const Factors&) const = default;
};

struct A11y {
  std::optional<std::uint32_t> level{};
  bool item_selected = false;
  bool unavailable = false;
  std::optional<bool> expanded{};

  bool operator==(const A11y&) const = default;
};

/// Static names under which the motion trace groups a subtree.
struct TraceScope {
  std::string_view class_name{};
  std::string_view host{};

  bool operator==(const TraceScope&) const = default;
};

/// An element that enters takes over from the leaving one with the same key.
struct FlightKey {
  std::string key{};
  std::optional<weft_motion::Spring> spring{};

  bool operator==(const FlightKey&) const = default;
};

/// The settings that few elements have. A node shares them with its element.
struct Extras {
  std::optional<std::string> label;
  std::optional<std::string> help;
  /// The help is shown only while the element's text is cut.
  bool help_if_elided = false;
  A11y a11y;

  std::optional<ScrollSpec> scroll;
  Cold<Anchor> anchor;
  Cold<Sticky> sticky;
  /// When positive: the aspect ratio at which the element is fitted into its room.
  float fit = 0;
  /// The element is a bar with a surface of its own; true when it stands out from the page.
  std::optional<bool> surface;

  std::vector<live::Bound> bindings;
  Cold<weft_motion::Transition> transition;
  Cold<weft_motion::Anim> opacity_motion;
  Cold<weft_motion::LoopSpec> looping;
  /// Makes the element a growth stack, whose children are its rows.
  Cold<GrowthSpec> growth;
  /// As a growth row: its own spring.
  Cold<weft_motion::GrowKind> row_growth;
  Cold<FlightKey> flight;

  /// Static text; empty when unnamed.
  std::string_view trace_name;
  std::optional<TraceScope> trace_scope;

  bool operator==(const Extras&) const = default;
};

}  // namespace weft::el
