#pragma once

#include <optional>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/display/instance.h"
#include "weft/el/requests.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::display {
struct DisplayList;
class ImageAtlas;
}  // namespace weft::display
namespace weft::flight {
struct TextFlight;
}

namespace weft::runtime {

struct Node;

struct TextFlightsNeeds {
  const WindowEnv& env_;
  weft::text::TextSystem& text_;
  display::ImageAtlas& images_;
  display::DisplayList& list_;
  const NodeTree& tree_;
  const LiveValues& live_values_;
  const PaintRecords& records_;
  MotionState& motion_;
};

/// Texts that fly from one element to another, above everything else, while the two cross-fade.
/// Those under way are `MotionState::text_flights`.
class TextFlights : TextFlightsNeeds {
 public:
  explicit TextFlights(TextFlightsNeeds needs) : TextFlightsNeeds(needs) {}

  /// Before the commit: takes the glyphs of what shows of the departing text.
  void capture(el::FlightRequest request);
  bool lands_on(NodeIndex index) const;
  /// Adds the flights to the painted frame; answers whether any is still under way.
  bool draw();
  void drop_all();

 private:
  /// Answers whether the flight is over.
  bool draw(flight::TextFlight& flight, NodeIndex landing);
  /// Those that meet `band`. Both arguments are in window points.
  std::vector<display::Instance> glyphs(const Node& node, Point origin, const Rect& band);
  Rect visible_room(NodeIndex index) const;
};

}  // namespace weft::runtime
