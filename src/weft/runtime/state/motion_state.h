#pragma once

#include <cstdint>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/runtime/state/content_slides.h"
#include "weft/runtime/state/row_reorder.h"
#include "weft/runtime/state/text_flight.h"
#include "weft/runtime/tree/node_index.h"
#include "weft_motion/growth.h"
#include "weft_motion/looping.h"

namespace weft::runtime {

/// The rows of an element whose children's heights animate. Lengths are points and times are on
/// the motion clock.
struct Stack {
  /// In display order, leaving rows included. A leaving row can outlast its node.
  std::vector<NodeId> rows;
  /// When each row that is no longer a child starts to collapse.
  NodeMap<double> leaving;
  /// Each row's top below the stack's, as it was last laid out.
  NodeMap<float> offsets;
  /// Heights that wait for `settle_until`.
  NodeMap<float> deferred;
  Reorder reorder;
  ContentSlides slides;

  /// A change of width rewraps the rows several times over, so new heights wait until then.
  double settle_until = 0;
  /// Until then, even rows that only grow may shrink.
  double hold_until = 0;
  Size window_size{};
  float width = 0;

  /// The room above the first row, below the last one and between two.
  float top_inset = 0;
  float bottom_inset = 0;
  float gap = 0;

  /// The height that the rows gained in this frame.
  float grown = 0;
  /// Some row is still below its target.
  bool growing = false;
  bool moving = false;

  bool busy() const { return moving || !leaving.empty(); }
};

/// The words of a text that are fading in.
struct RevealState {
  struct Word {
    std::uint32_t byte = 0;
    /// On the node's own clock.
    double start = 0;
  };

  /// In order of their starts.
  std::vector<Word> words;
  /// The bytes of the text that are shown or listed.
  std::size_t shown = 0;
  float duration = 0;
};

/// An element on its way to its place, painted above everything else.
struct ElementFlight {
  NodeId id = NodeId::None;
  Rect from{};
};

/// The motion that the runtime keeps beside the `weft_motion::Scene`. Times are seconds.
struct MotionState {
  /// The motion clock: the scene's time.
  double clock = 0;
  /// The rate of the motion clock; 0 freezes motion.
  float time_scale = 1;
  bool reduced_motion = false;

  /// The scaled length of the last motion step.
  double last_step = 0;
  /// The scaled frame part that this frame step has yet to add to `clock`.
  double pending_frame_part = 0;
  /// Scaled time that the next scroll step may spend on stick-to-bottom slack.
  float scroll_step_time = 0;
  /// The next motion step takes no time, because the window is about to change its height.
  bool skip_frame_motion = false;

  /// Of the committed nodes, those whose scale was still moving when they were applied. A
  /// leaving node keeps what its last apply found.
  NodeSet scaling;
  /// Of the committed nodes, those whose group opacity is still returning to rest, until it lands.
  NodeSet groups_to_rest;

  NodeMap<weft_motion::LoopTrack> loops;
  NodeMap<weft_motion::GrowTrack> grows;
  NodeMap<Stack> stacks;
  NodeMap<RevealState> reveal_states;
  std::vector<ElementFlight> element_flights;
  std::vector<flight::TextFlight> text_flights;
};

}  // namespace weft::runtime
