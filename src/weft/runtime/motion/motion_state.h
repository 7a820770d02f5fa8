#pragma once

#include <cstdint>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/el/text_flight.h"
#include "weft/runtime/tree/node_index.h"
#include "weft_motion/growth.h"
#include "weft_motion/looping.h"

namespace weft::runtime {

/// The rows of an element whose children's heights animate.
struct Stack {
  /// In display order, leaving rows included.
  std::vector<NodeId> rows;
  /// The height that the rows gained in this frame, in points.
  float grown = 0;
  bool moving = false;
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

  NodeMap<weft_motion::LoopTrack> loops;
  NodeMap<weft_motion::GrowTrack> grows;
  NodeMap<Stack> stacks;
  NodeMap<RevealState> reveal_states;
  std::vector<ElementFlight> element_flights;
  std::vector<flight::TextFlight> text_flights;
};

}  // namespace weft::runtime
