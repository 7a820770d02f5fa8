#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "weft/core/color.h"
#include "weft/core/geometry.h"
#include "weft/runtime/host/window_env.h"

namespace weft::runtime {

/// The focused text input and its caret, in window points.
struct CaretRecord {
  std::string path;
  Rect rect{};

  bool operator==(const CaretRecord&) const = default;
};

/// What a view may know of its window, and the two things it may ask of it.
///
/// Layout is solved after the view has run, so a view reads that of the previous commit. Each read
/// is recorded, and the view runs again when the answer changes.
class Cx {
 public:
  Cx(const WindowEnv& env, std::optional<CaretRecord> caret, float initial_speed);

  /// The accent and the focus-ring colour for the current appearance.
  Color accent() const { return dark ? accents.dark : accents.light; }
  Color focus_color() const { return dark ? accents.focus_dark : accents.focus_light; }

  /// The laid-out box of the first element or keyed highlight that `key` selects.
  std::optional<Rect> layout(std::string_view key) const;
  /// The same with scrolling taken off.
  std::optional<Rect> layout_in_window(std::string_view key) const;
  /// Unlike `layout`, does not make the view follow the element's position.
  std::optional<Size> layout_size(std::string_view key) const;
  std::span<const Rect> selection_boxes() const;
  const std::optional<CaretRecord>& caret() const;

  /// Device pixels per point.
  float scale;
  bool dark;
  SystemAccent accents;
  /// The width that the window's own buttons take at the leading edge of the title bar.
  float titlebar_inset;
  bool system_reduced_motion;

  /// Starts as the system's preference; the window follows what the view leaves here.
  bool reduced_motion;
  /// The rate of all motion; the window follows what the view leaves here.
  float speed;

 private:
  std::optional<CaretRecord> caret_;
};

/// Counts this thread's commits, so that caches outside the runtime can age their entries.
std::uint64_t commit_generation();
/// Called once by every commit.
void advance_commit_generation();

}  // namespace weft::runtime
