/*
 * Builds synthetic recordings by hand, so that checks can run over motion written as small
 * functions of the frame number. The constructor of Rec sizes the per-frame lists, later calls add
 * tracks, words, inputs and grids, and take() moves the finished recording out. Whatever has no
 * helper is set directly through * and ->. An index from track() belongs to the Rec that gave it,
 * and must be had before each() or words() can fill that track.
 */
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "weft/motion_gate/check/raster.h"
#include "weft/motion_gate/check/recording.h"

namespace weft::motion_gate::check {

/// An element at rest: fully shown, opaque, painting.
inline Snap box(float x, float y, float opacity = 1, float width = 40, float height = 40) {
  return {.rect = {x, y, width, height},
          .shown = {x, y, width, height},
          .opacity = opacity,
          .flags = flag::shows};
}

inline runtime::Paint filled(Color fill) {
  runtime::Paint paint;
  paint.fill = fill;
  return paint;
}

/// Builds synthetic recordings, frame lists filled as a run leaves them.
class Rec {
 public:
  explicit Rec(std::size_t frames, float width = 640, float height = 400) : r_(width, height, 60) {
    r_.frames = frames;
    // One slot per frame is made up front, so that a test can write `rec->commits[f]` or
    // `rec->awake[f]` by index.
    r_.awake.assign(frames, false);
    r_.commits.assign(frames, {});
    r_.instants.assign(frames, false);
    r_.tooltips.assign(frames, std::nullopt);
  }

  std::size_t track(const std::string& key, std::optional<std::size_t> parent = {}) {
    return r_.track_of(key, parent);
  }
  /// Frames [from, to], where the function gives a snap.
  Rec& each(std::size_t track, Frame from, Frame to,
            const std::function<std::optional<Snap>(Frame)>& snap,
            const std::function<runtime::Paint(Frame)>& paint = {}) {
    Track& t = r_.tracks[track];
    for (Frame f = from; f <= to; ++f) {
      const auto s = snap(f);
      // A frame without a snap leaves a gap in the track, which is how an element is absent; its
      // paint is skipped too.
      if (!s) continue;
      t.snaps.emplace_back(f, *s);
      if (paint) t.paints.emplace_back(paint(f));
    }
    return *this;
  }
  Rec& words(std::size_t track, Frame frame, std::string text) {
    Track& t = r_.tracks[track];
    // Copied before the move below, and kept from the first call, so the earliest words must be
    // added first.
    if (!t.first_text) t.first_text = text;
    t.words.emplace_back(frame, std::move(text));
    return *this;
  }
  Rec& input(Frame frame, std::string name = "script") {
    r_.inputs.push_back({frame, std::move(name)});
    return *this;
  }
  /// Every frame's grid, made by `cell_lightness(frame, cell)` as grey OKLab lightness.
  Rec& grids(std::size_t cols, std::size_t rows,
             const std::function<float(Frame, std::size_t)>& lightness) {
    r_.grids.clear();
    for (Frame f = 0; f < r_.frames; ++f) {
      auto grid = std::make_shared<raster::Grid>();
      grid->cols = cols;
      grid->rows = rows;
      for (std::size_t cell = 0; cell < cols * rows; ++cell) {
        // Lightness is stored in steps of 1/8192, so 0.5 becomes 4096 and 1.0 becomes 8192.
        grid->cells.push_back(
            {static_cast<std::int16_t>(std::lround(lightness(f, cell) * 8192)), 0, 0});
      }
      // A frame whose cells equal those of the frame before shares its grid instead of holding a
      // second copy.
      if (!r_.grids.empty() && *r_.grids.back() == *grid) {
        r_.grids.push_back(r_.grids.back());
      } else {
        r_.grids.push_back(std::move(grid));
      }
    }
    return *this;
  }
  Recording& operator*() { return r_; }
  Recording* operator->() { return &r_; }
  // Leaves the builder's recording moved from, so this is the last call on a Rec.
  Recording take() { return std::move(r_); }

 private:
  Recording r_;
};

}  // namespace weft::motion_gate::check
