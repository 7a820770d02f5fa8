/*
 * Compares the runtime's output with what the canvas last showed, then skips the frame or draws it
 * with the damage found, and reports the result. The comparison rests on shown_, shown_instances_
 * and shown_glyph_epoch_, which must describe the same frame. Once shown_ is empty, the next frame
 * can't count as a repeat and is damaged in full.
 */
#include "weft/window/presenter.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <time.h>

#include "base/number.h"
#include "weft/display/display_list.h"
#include "weft/display/image_atlas.h"
#include "weft/platform/platform.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/runtime.h"
#include "weft/text/atlas.h"

namespace weft::window {

// Two readings can be subtracted only if both come from the same thread. A failed clock read gives
// 0.
double thread_cpu_ms() {
  timespec time{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) != 0) return 0;
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

std::expected<Presenter::Outcome, Missed> Presenter::present(Canvas& canvas, FrameStart started,
                                                             std::optional<double> target,
                                                             bool repeatable) {
  using Kind = app::FrameReport::Kind;
  if (repeatable && repeats_last_frame()) {
    report({.kind = Kind::Unchanged, .target = target});
    return Outcome::Unchanged;
  }

  const double stepped = platform_.now();
  // Damage must be worked out before shown_ is replaced on the next line, or the new conditions
  // would be compared with themselves and a change of size or colour missed.
  const runtime::Damage damage = damage_since_shown();
  const std::optional<Conditions> before = std::exchange(shown_, conditions());
  const runtime::FrameOutput output = runtime_.output();
  if (const auto presented = canvas.present(output, shown_->size, damage); !presented) {
    // A canvas that found no image free drew nothing, and the next frame's damage is taken from
    // the one it still shows.
    if (presented.error() == Missed::Timeout) {
      shown_ = before;
    } else {
      forget();
    }
    report_skipped();
    return std::unexpected(presented.error());
  }
  // Only a successful present gets here, so after a timeout the old instances and epoch still
  // match the restored conditions.
  shown_instances_ = output.list.instances;
  shown_glyph_epoch_ = output.glyphs.epoch();
  report({.kind = Kind::Drawn,
          .target = target,
          .step_ms = (stepped - started.at) * 1000,
          .submit_ms = (platform_.now() - stepped) * 1000,
          .thread_ms = thread_cpu_ms() - started.thread_cpu_ms,
          .present_sequence = canvas.present_sequence()});
  return Outcome::Drawn;
}

Presenter::Conditions Presenter::conditions() const {
  const runtime::FrameOutput output = runtime_.output();
  // Sizes are compared in whole pixels: at scale 2, widths of 400.1 and 400.2 points both give 800
  // and count as equal.
  const auto pixels = [&](float points) {
    return base::saturate_cast<std::uint32_t>(std::round(points * output.scale));
  };
  return {{pixels(output.viewport.width), pixels(output.viewport.height)},
          output.scale,
          output.clear_color,
          output.blend_srgb};
}

runtime::Damage Presenter::damage_since_shown() const {
  const runtime::FrameOutput output = runtime_.output();
  const display::DisplayList& list = output.list;
  // Unchanged records may show other texels where an atlas wrote over some. The glyph atlas does
  // so only in a new epoch; new glyphs go where no placement was.
  if (shown_ != conditions() || !list.surfaces.empty() ||
      output.glyphs.epoch() != shown_glyph_epoch_ || output.images.has_pending_uploads()) {
    return runtime::Damage::all();
  }
  // Reading shown_ is valid here, because an empty one differs from any conditions and has already
  // returned full damage.
  const gpu::Extent size = shown_->size;
  return runtime::find_damage(
      shown_instances_, list.instances,
      {0, 0, static_cast<float>(size.width), static_cast<float>(size.height)});
}

bool Presenter::repeats_last_frame() const {
  const runtime::FrameOutput output = runtime_.output();
  const display::DisplayList& list = output.list;
  if (shown_ != conditions() || !list.surfaces.empty() ||
      list.instances.size() != shown_instances_.size() || output.pending_uploads()) {
    return false;
  }
  // Empty lists are settled first, since their data() may be null, which memcmp must not be given.
  // The sizes are equal by now, so one length serves both.
  return list.instances.empty() ||
         std::memcmp(list.instances.data(), shown_instances_.data(),
                     list.instances.size() * sizeof(display::Instance)) == 0;
}

void Presenter::report(app::FrameReport frame) {
  if (!description_.on_frame_report) return;
  frame.window_key = description_.key;
  // Unchanged and skipped frames use up a number too, but nothing is counted without a callback.
  frame.sequence = reports_++;
  frame.at = platform_.now();
  frame.refresh_hz = refresh_hz_;
  description_.on_frame_report(frame);
}

}  // namespace weft::window
