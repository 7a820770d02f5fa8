#pragma once

#include <span>
#include <vector>

#include "weft/runtime/tree/node_index.h"
#include "weft_motion/growth.h"

namespace weft::runtime {

/// Content that moved inside a growing row: it first rides along with the row's growth, and then
/// springs into place. Offsets are points below the content's laid-out place.
class ContentSlides {
 public:
  /// Takes on `offset`, together with what is left of the content's earlier slide, if the row's
  /// growth can work that off. Answers what it did not take.
  float follow(NodeId content, NodeId row, const weft_motion::GrowTrack& track, float offset);
  /// Ends the slide of this content, or the slides within this row.
  void land(NodeId id);
  void keep(std::span<const NodeId> rows);
  /// Answers whether any slide of the row goes on.
  bool step(NodeId row, const weft_motion::GrowTrack& track, int steps, weft_motion::Spring spring);

  bool empty() const { return slides_.empty(); }
  float offset_of(NodeId content) const;

  struct Slide {
    NodeId content = NodeId::None;
    NodeId row = NodeId::None;
    float offset = 0;
    float velocity = 0;
    /// The row's height when the slide last followed it.
    float reference = 0;
    bool following = true;
  };
  std::span<const Slide> slides() const { return slides_; }

 private:
  std::vector<Slide> slides_;
};

}  // namespace weft::runtime
