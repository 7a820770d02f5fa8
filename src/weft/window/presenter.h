#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "weft/app/description.h"
#include "weft/display/instance.h"
#include "weft/window/canvas.h"

namespace weft::platform {
class Platform;
}

namespace weft::window {

/// When the work on a frame began: on the platform's clock, and on the calling thread's CPU clock,
/// which tells a frame's own work apart from its waits for a core.
struct FrameStart {
  double at = 0;
  double thread_cpu_ms = 0;
};
/// The calling thread's CPU time, in milliseconds.
double thread_cpu_ms();

/// Takes a runtime's painted frames to a canvas, leaving out those that would show nothing new,
/// and reports what became of each.
class Presenter {
 public:
  enum class Outcome : bool { Unchanged, Drawn };

  Presenter(const platform::Platform& platform, runtime::Runtime& runtime,
            const app::Description& description)
      : platform_(platform), runtime_(runtime), description_(description) {}

  /// `started` is when the work on this frame began, and `target` when the display link said it
  /// would be seen. A frame that is not `repeatable` is presented even when it shows what the
  /// last one did.
  std::expected<Outcome, Missed> present(Canvas& canvas, FrameStart started,
                                         std::optional<double> target, bool repeatable = true);
  /// The window no longer shows the last frame.
  void forget() { shown_.reset(); }
  void report_skipped() { report({.kind = app::FrameReport::Kind::Skipped}); }
  /// Of the window's display, told in each report.
  void set_refresh_rate(double hertz) { refresh_hz_ = hertz; }

 private:
  /// With the instances, all that decides a frame's pixels.
  struct Conditions {
    gpu::Extent size;
    float scale;
    std::array<float, 4> clear_color;
    bool blend_srgb;

    bool operator==(const Conditions&) const = default;
  };

  Conditions conditions() const;
  /// Where the runtime's frame differs from the last one shown: all of it when there is none.
  runtime::Damage damage_since_shown() const;
  bool repeats_last_frame() const;
  void report(app::FrameReport frame);

  const platform::Platform& platform_;
  runtime::Runtime& runtime_;
  const app::Description& description_;

  double refresh_hz_ = 60;
  std::optional<Conditions> shown_;
  std::vector<display::Instance> shown_instances_;
  std::uint64_t shown_glyph_epoch_ = 0;
  std::uint64_t reports_ = 0;
};

}  // namespace weft::window
