/*
 * Works out where a departing text is drawn and how strongly it and the landing text show at a
 * given moment. The constructor starts the spring at once; `progress` turns that spring, or with
 * reduced motion the elapsed seconds, into a number from 0 to 1, on which `alphas` and `measure`
 * both build. `transformed` keeps no state and maps a single glyph between two rectangles.
 */
#include "weft/runtime/state/text_flight.h"

#include <algorithm>
#include <cmath>

#include "weft/el/selector.h"

namespace weft::flight {
namespace {

constexpr weft_motion::Spring kFlightSpring{0.32f, 0};
constexpr double kReducedFadeSeconds = 0.15;

float unit(float value) {
  return std::clamp(value, 0.0f, 1.0f);
}

}  // namespace

TextFlight::TextFlight(std::string departing, std::string landing_key, Rect text, Rect visible,
                       std::vector<display::Instance> captured, float pixel_scale, double now)
    : departing_name(std::move(departing)),
      landing_name(std::move(landing_key)),
      glyphs(std::move(captured)),
      from(text),
      from_box(visible),
      landing(text),
      current(text),
      current_box(visible),
      start(now),
      scale(pixel_scale) {
  travel.animate_to(1, kFlightSpring, now);
}

bool TextFlight::departs(std::string_view path, std::optional<std::string_view> key) const {
  return selects(departing_name, path, key);
}

bool TextFlight::lands(std::string_view path, std::optional<std::string_view> key) const {
  return selects(landing_name, path, key);
}

float TextFlight::progress(bool reduced, double now) const {
  return unit(reduced ? static_cast<float>((now - start) / kReducedFadeSeconds)
                      : travel.sample(now));
}

TextFlight::Alphas TextFlight::alphas(Rect landing_rect, bool reduced, double now) const {
  const float done = progress(reduced, now);
  if (reduced) return {1 - done, done};
  // Texts that break differently would smear, so the old one leaves before the new one shows.
  if (std::abs(landing_rect.height - from.height) > 2) {
    // The old text is gone at 0.25; the new one starts at 0.1 and is full at 0.4.
    return {unit(1 - 4 * done), unit((done - 0.1f) / 0.3f)};
  }
  // Here the two overlap for longer: at 0.2 the old text has 0.5 and the new one 0.4.
  return {unit(1 - done / 0.4f), unit(2 * done)};
}

bool TextFlight::measure(Rect landing_rect, bool reduced, double now) {
  landing = landing_rect;
  const float done = progress(reduced, now);
  if (reduced) {
    current = landing;
    return ended(reduced, now);
  }
  // Mixes from `from` rather than from the last `current`, so a landing text that moves in
  // mid-flight is followed without drift: x from 10 to 30 gives 15 at 0.25.
  const auto mix = [&](float a, float b) { return a + (b - a) * done; };
  current = {mix(from.x, landing.x), mix(from.y, landing.y), mix(from.width, landing.width),
             mix(from.height, landing.height)};
  return ended(reduced, now);
}

bool TextFlight::ended(bool reduced, double now) const {
  return reduced ? progress(reduced, now) >= 1 : !travel.is_moving(now);
}

display::Instance transformed(display::Instance glyph, Rect from, Rect to, Rect clip, Edges fades,
                              float scale, float alpha) {
  const float zoom = to.width / std::max(from.width, 0.01f);
  // With scale 2 and zoom 1.5, a glyph at pixel 40 is at point 20; leaving x 10 for x 100 it comes
  // to 115, which is pixel 230.
  const Point origin = to.origin() + (glyph.rect.origin() / scale - from.origin()) * zoom;
  glyph = glyph.keeping_texels();
  glyph.rect = Rect::at(origin * scale, glyph.rect.size() * zoom);
  glyph.fade_by(alpha);
  glyph.clip = display::Bounds::of(clip.scaled(scale));
  // Reads `glyph.clip`, so the clip has to be set first.
  glyph.fade = display::pack_fade(fades * scale, glyph.clip, glyph.clip);
  return glyph;
}

}  // namespace weft::flight
