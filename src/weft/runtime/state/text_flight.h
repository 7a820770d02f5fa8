#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/display/instance.h"
#include "weft_motion/animated.h"

namespace weft::flight {

/// Carries the glyphs of a text from the element it leaves to the one where it lands, while the
/// two cross-fade. Rectangles are window points and times are on the motion clock. With `reduced`
/// motion nothing flies: the texts only fade, over 0.15 s.
struct TextFlight {
  struct Alphas {
    float departing = 1;
    float landing = 0;

    bool operator==(const Alphas&) const = default;
  };

  TextFlight(std::string departing, std::string landing_key, Rect text, Rect visible,
             std::vector<display::Instance> captured, float pixel_scale, double now);

  bool departs(std::string_view path, std::optional<std::string_view> key) const;
  bool lands(std::string_view path, std::optional<std::string_view> key) const;

  float progress(bool reduced, double now) const;
  Alphas alphas(Rect landing_rect, bool reduced, double now) const;
  /// Moves `current` towards the landing text; answers whether the flight is over.
  bool measure(Rect landing_rect, bool reduced, double now);
  /// Whether its time is up, wherever it is.
  bool ended(bool reduced, double now) const;

  std::string departing_name;
  std::string landing_name;
  std::vector<display::Instance> glyphs;
  weft_motion::Animated travel;
  /// The departing text, and the part of the window in which it was visible.
  Rect from;
  Rect from_box;
  Rect landing;
  Rect current;
  Rect current_box;
  double start;
  float scale;
  /// Kept by the runtime, from `alphas`.
  Alphas weights;
  /// The landing element has been committed; from then on, its going ends the flight.
  bool arrived = false;
};

/// A captured glyph carried from one text rectangle onto another. All lengths are points, except
/// the glyph's own.
display::Instance transformed(display::Instance glyph, Rect from, Rect to, Rect clip, Edges fades,
                              float scale, float alpha);

}  // namespace weft::flight
