#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft_motion {
struct Presented;
}  // namespace weft_motion

namespace weft::display {
class ImageAtlas;
struct DisplayList;
}  // namespace weft::display

namespace weft::runtime {

class BoxPainter;
class ContentPainter;
class RowPlacer;
class LayerCache;
class LayerStack;
class NodePlacer;
struct PaintOptions;
class RegionRecorder;
class TextPainter;

struct PainterNeeds {
  const Application& app_;
  const WindowEnv& env_;
  const PaintOptions& options_;
  const NodeTree& tree_;
  const LayerOrder& layer_order_;
  const LiveValues& live_values_;
  const weft_motion::Scene& scene_;
  const MotionState& motion_;
  const SelectionModel& selection_;
  text::TextSystem& text_;
  display::ImageAtlas& images_;
  display::DisplayList& list_;
  PaintRecords& records_;
  RowPlacer& rows_;
  NodePlacer& placer_;
  LayerCache& cache_;
  LayerStack& layers_;
  BoxPainter& boxes_;
  ContentPainter& contents_;
  TextPainter& texts_;
  RegionRecorder& regions_;
};

/// Turns the committed nodes into the `display::DisplayList`, and records where each was drawn.
///
/// One walk in paint order takes each node through the same steps: it is placed, the layers it
/// needs are begun, its box and then its content are drawn, and its regions are recorded.
class Painter : PainterNeeds {
 public:
  explicit Painter(PainterNeeds needs);
  ~Painter();

  /// May run several times in a frame step. Whether the picture wants another frame is left in the
  /// `PaintRecords`.
  void paint();
  /// After a frame step's last paint and its text flights.
  void end_frame();
  /// Drops what is cached for a node that has left the tree.
  void forget(NodeId id);
  /// A viewport whose scrolling starts over reads as painted at no offset until it is painted.
  void forget_scroll(NodeId viewport);

  /// What the target is cleared to: red, green, blue and alpha in the window's blending space.
  std::array<float, 4> clear_color() const;

 private:
  class Walk;
  struct Clipping;
  struct Parent;

  void reset_records();
  /// Gives what was drawn after the walk, which no node moves, spring id 0.
  void end_spring_ids();
  std::uint32_t pages_in_flight() const;
  void record_turned_boxes();

  // The walk's memory, kept from frame to frame.
  std::vector<Parent> parents_;
  std::vector<Clipping> clippings_;
  /// By node index: the node's place in `parents_`.
  std::vector<std::uint32_t> parent_slots_;
  /// By node index: what the scene presents of it, looked up before the walk.
  std::vector<const weft_motion::Presented*> presented_;
  /// By node index: where the scene last had the node.
  std::vector<std::uint32_t> scene_slots_;
  /// Whether the last paint gave the nodes' `Inh` their spring ids.
  bool spring_ids_kept_ = false;
};

}  // namespace weft::runtime
