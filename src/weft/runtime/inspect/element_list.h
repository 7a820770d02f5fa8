#pragma once

#include <span>
#include <vector>

#include "weft/runtime/inspect/element_info.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct ElementListNeeds {
  const WindowEnv& env_;
  const NodeTree& tree_;
  const PaintRecords& records_;
  const weft_motion::Scene& scene_;
  const MotionState& motion_;
  const ScrollModel& scroll_;
  const KeyboardState& keyboard_;
  const SelectionModel& selection_;
  const TextLinks& links_;
  const Caret& caret_;
  const Flights& flights_;
  const LiveLatch& live_;
  const LiveValues& live_values_;
};

/// Describes what the window shows as elements, for traces, scripts and the motion lint.
class ElementList : ElementListNeeds {
 public:
  explicit ElementList(ElementListNeeds needs) : ElementListNeeds(needs) {}

  /// The presented nodes in order, then the flying texts, the links and the highlights.
  std::vector<ElementInfo> elements() const;
  /// The presented nodes alone, in order.
  std::vector<ElementInfo> nodes() const;

 private:
  /// With each node's place in the list, if it has one.
  std::vector<ElementInfo> nodes(std::vector<std::optional<std::size_t>>& positions) const;
  ElementInfo describe(NodeIndex index) const;
  void add_place(ElementInfo& info, NodeIndex index) const;
  void add_look(ElementInfo& info, NodeIndex index) const;
  void add_motion(ElementInfo& info, NodeIndex index) const;
  void add_text_flight(ElementInfo& info, NodeIndex index) const;
  Vec2 scrolled_by(NodeIndex index) const;
  bool animates(NodeId id) const;
  bool grows(NodeId id) const;

  void append_flying_texts(std::vector<ElementInfo>& list) const;
  void append_links(std::vector<ElementInfo>& list, NodeIndex index, std::size_t position) const;
  void append_highlights(std::vector<ElementInfo>& list, NodeIndex index,
                         std::size_t position) const;
  ElementInfo part_of_text(const ElementInfo& whole, NodeIndex index, std::string suffix,
                           std::size_t start, std::size_t end) const;
};

}  // namespace weft::runtime
