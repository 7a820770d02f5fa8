#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "weft/core/geometry.h"
#include "weft/display/display_list.h"
#include "weft/events/cursor.h"
#include "weft/runtime/host_requests.h"
#include "weft/runtime/state/help_tip.h"
#include "weft/runtime/tree/material_draw.h"

namespace weft::display {
class ImageAtlas;
}
namespace weft::text {
class Atlas;
}

namespace weft::runtime {

/// What the last frame left for its host: what to draw, as the renderer draws it, what the window
/// shows around it (the cursor, the input method, help, materials), what the frame asked of the
/// window and when the runtime wants its next frame. It refers into the runtime, and is good until
/// the runtime next changes, on the runtime's thread. The host reads it and writes nothing through
/// it but the atlases' uploads.
struct FrameOutput {
  const display::DisplayList& list;
  text::Atlas& glyphs;
  display::ImageAtlas& images;
  display::ResidentLayers& resident_layers;
  /// What the target is cleared to: red, green, blue and alpha in the window's blending space.
  std::array<float, 4> clear_color;
  /// Whether colours blend in sRGB space rather than in linear light.
  bool blend_srgb;

  // The window as the runtime sees it.

  /// The content size in points, and device pixels per point.
  Size viewport;
  float scale;
  /// The content's place on the screen, in points.
  Point origin;
  /// Absent until the host says.
  std::optional<bool> focused;
  bool dark;
  bool transparent;
  /// What the window was last asked to be called.
  const std::optional<std::string>& title;

  // What shows around the list.

  Cursor cursor;
  /// Where the input method's window goes, while a text input wants it.
  std::optional<Rect> ime_area;
  /// The focused input takes a secret.
  bool secure_input;
  /// Where each help text applies, topmost last, for a host that shows help itself.
  std::span<const HelpTip> help;
  /// Where the last paint put system materials, in device pixels.
  std::span<const MaterialDraw> materials;

  // What the frame asked of the window, and what waits.

  /// Handed by the last frame step, each request in this one output only: a host reads them once
  /// after each step it makes, and the next step replaces them.
  const HostRequests& requests;
  /// Something was asked of the window since the last step, which the next step hands over.
  bool requests_waiting;
  /// Input that the next frame step will handle.
  bool actions_waiting;
  /// Of that, answers to file dialogs.
  bool dialog_answers_waiting;
  /// The view asked for a change of the window's frame that the host has yet to take.
  bool frame_request_waiting;
  /// A pop-up menu is open.
  bool popup_open;
  /// A menu waits for a shown window and an anchor that will not move.
  bool popup_waiting;
  /// A value that another thread changes, and that the window shows, changed since the last frame.
  bool live_changed;

  // When, in seconds on the runtime's clock.

  /// Of the last frame step.
  double clock;
  /// The clock that motion runs on, which stands still while the window rests.
  double motion_time;
  /// The first timer wake or delayed motion start.
  std::optional<double> next_wake;
  /// When the host's timer should fire, if at all.
  std::optional<double> timer_deadline;

  /// Whether an atlas holds rows that the renderer has yet to take.
  bool pending_uploads() const;
};

}  // namespace weft::runtime
