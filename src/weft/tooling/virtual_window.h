#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "weft/app/description.h"
#include "weft/events/window_requests.h"
#include "weft/tooling/displays.h"
#include "weft/window/bounds.h"

namespace weft::tooling {

/// What a placement reports: on standard output as "weft-placed {...}", and in the element tree
/// under "placed". `window` names the window on a desktop of several; `time` is virtual seconds.
nlohmann::json placement_json(const VirtualDesktop::Placement& placement, double time,
                              const std::optional<std::string>& window);

/// Stands in for the desktop's window: it takes the application's requests to move, place and
/// resize it, and gives its runtime a place and a size. Showing, hiding and focusing belong to
/// whoever runs the window: the single-window run drops them, the virtual desktop carries them out.
class VirtualWindow {
 public:
  /// `key` is the window's, for placement reports; none in a single-window run.
  VirtualWindow(const app::Description& description, runtime::Runtime& runtime,
                const VirtualDesktop& desktop, std::optional<std::string> key = std::nullopt);

  /// Takes what the requests ask of the window's frame. A placement waits for `place`, and a
  /// change of the frame for the next `carry_out` of a step's request.
  void carry_out(const app::Requests& requests);
  /// Moves along a resize that the application asked for; before the runtime's frame step.
  void step_resize(double time);
  /// Starts a resize that a frame step asked for, if any, and tells the runtime whether the frame
  /// is steady.
  void carry_out(std::optional<el::FrameRequest> request, double time);
  /// Carries out a waiting placement and reports it.
  void place(double time);
  /// The frame on the desktop, in points.
  Rect frame() const;

  /// For the single-window run, around each frame step: after it, with the step's request.
  void before_frame(double time);
  void after_frame(double time, std::optional<el::FrameRequest> request);

  /// None until the window has been placed on request.
  const nlohmann::json* last_placement() const { return last_placement_.get(); }

 private:
  void move_to(Point origin);

  app::Shared& shared_;
  runtime::Runtime& runtime_;
  const VirtualDesktop& desktop_;
  const window::SizeLimits limits_;
  const std::optional<std::string> key_;
  std::optional<window::FrameAnim> resize_;
  std::optional<app::PlaceRequest> waiting_place_;
  std::optional<el::FrameRequest> asked_frame_;
  std::shared_ptr<const nlohmann::json> last_placement_;
};

}  // namespace weft::tooling
