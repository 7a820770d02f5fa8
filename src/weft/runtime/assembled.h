// The runtime's parts, made and wired in one place, apart from the host's edge: the assembly is
// what takes long to compile, and an edit to the edge that hosts call does not rebuild it.
#pragma once

#include <memory>
#include <span>
#include <tuple>

#include "weft/events/states.h"
#include "weft/runtime/parts.h"

namespace weft::display {
struct DisplayList;
class ImageAtlas;
struct ResidentLayers;
}  // namespace weft::display

namespace weft::runtime {

class PointerScroll;
struct PaintOptions;

/// References to some of the parts, each reached by its type.
template <class... Reached>
class PartsReach {
 public:
  explicit PartsReach(Reached&... parts) : parts_(parts...) {}

  template <class Part>
  Part& get() const {
    return std::get<Part&>(parts_);
  }

 private:
  std::tuple<Reached&...> parts_;
};

/// The parts that the host's edge calls on.
using EdgeParts =
    PartsReach<text::TextSystem, Lifecycle, NodeTree, PaintRecords, Application, WindowEnv,
               Timeline, ClockFollowers, Invalidation, ActionQueue, HostOutbox, EventLog, LiveLatch,
               weft_motion::Scene, KeyboardState, HelpState, PointerScroll, WheelRouter, FileDrops,
               PointerRouter, HostReplies, ModifierKeys, Keyboard, PaintOptions,
               display::DisplayList, display::ImageAtlas, display::ResidentLayers, Painter,
               FrameStep, FrameDriver, WindowEvents>;

/// Owns every part of one runtime, made in the order of the folders in INCLUDES and destroyed in
/// reverse.
class Assembled {
 public:
  explicit Assembled(text::TextSystem text);
  Assembled(const Assembled&) = delete;
  Assembled& operator=(const Assembled&) = delete;
  ~Assembled();

  /// Every part, with its type erased, in the order they were made.
  std::span<const AnyState> all() const;
  EdgeParts edge() const;

 private:
  struct Whole;
  std::unique_ptr<Whole> whole_;
};

}  // namespace weft::runtime
