#pragma once

#include <string>

#include "weft/app/description.h"
#include "weft/tooling/displays.h"
#include "weft/window/geometry.h"

namespace weft::tooling {

/// Stands in for the desktop's window: it takes the application's requests, and gives its runtime a
/// place and a size.
class VirtualWindow {
 public:
  VirtualWindow(const app::Description& description, runtime::Runtime& runtime,
                const VirtualDesktop& desktop);

  void before_frame(double time);
  void after_frame(double time);

  /// As JSON text; empty until the window has been placed.
  const std::string& last_placement() const { return last_placement_; }

 private:
  void take_requests();
  void take_frame_request(double time);
  void step_frame(double time);
  void place(double time);

  app::Shared& shared_;
  runtime::Runtime& runtime_;
  const VirtualDesktop& desktop_;
  const window::SizeLimits limits_;
  std::optional<window::FrameAnim> resize_;
  std::optional<app::PlaceRequest> waiting_place_;
  std::string last_placement_;
};

}  // namespace weft::tooling
