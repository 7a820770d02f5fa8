/*
 * Paints texts that fly to another element while the departing and the landing glyphs cross-fade.
 * `capture` copies the visible glyphs while the source is still in the committed tree, so the
 * flight does not depend on the source afterwards. Each frame, `draw` finds every landing by name,
 * measures it afresh and pushes both sets of glyphs into the display list, dropping the flights
 * that are over. A flight keeps its state between frames in `motion_.text_flights`.
 */
#include "weft/runtime/flight/text_flights.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/display/display_list.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/text/glyphs.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/text/text_system.h"

namespace weft::runtime {
namespace {

/// Exactly as large as the landing text once it nearly is, with its corners on sixty-fourths of a
/// device pixel.
Rect snapped(Rect rect, Size landing, float scale) {
  const float step = 1 / (64 * scale);
  // The size is settled before the edges are rounded. At a scale of 2 the step is 1/128 of a
  // point, so a width of 80.005 against a landing width of 80 becomes 80. Rounding edges instead
  // of origin and size puts the far corner on the grid too.
  if (std::abs(rect.width - landing.width) <= step) rect.width = landing.width;
  if (std::abs(rect.height - landing.height) <= step) rect.height = landing.height;
  const auto snap = [&](float points) { return std::round(points / step) * step; };
  return Rect::from_edges(snap(rect.x), snap(rect.y), snap(rect.right()), snap(rect.bottom()));
}

/// What showed of the departing text, carried along and opening up to the whole window.
Rect clip_band(const flight::TextFlight& flight, const Rect& window, float progress) {
  // Takes the visible box out of the source's place, scales it by the ratio of widths and puts it
  // where the flight is now. With a source at x 100 and 80 wide, a box at x 120 and a flight at x
  // 300 and 40 wide, the left edge is (120 - 100) * 0.5 + 300 = 310.
  const Rect carried = flight.from_box.translated(-flight.from.origin())
                           .scaled(flight.current.width / flight.from.width)
                           .translated(flight.current.origin());
  return Rect::from_edges(std::lerp(carried.x, window.x, progress),
                          std::lerp(carried.y, window.y, progress),
                          std::lerp(carried.right(), window.right(), progress),
                          std::lerp(carried.bottom(), window.bottom(), progress));
}

}  // namespace

void TextFlights::capture(el::FlightRequest request) {
  const auto source = tree_.find_named(request.from);
  if (!source) return;
  const Node& node = tree_[*source];
  const el::TextSpec& text = *live_values_.shown_text(node);
  // Secret text starts no flight, so its glyphs are not copied. Text that is empty or not laid out
  // has nothing to fly.
  if (!live_values_.shown_layout(node) || text.secret || text.content.empty()) return;
  const TextExtent extent =
      text_extent(live_values_, node, records_.box_of(tree_, *source), env_.scale());
  // Only what can be seen departs; a source that is scrolled or clipped out of view starts no
  // flight.
  const Rect visible = extent.glyphs.intersection(visible_room(*source));
  if (visible.empty()) return;
  motion_.text_flights.emplace_back(std::move(request.from), std::move(request.to), extent.glyphs,
                                    visible, glyphs(node, extent.origin, visible), env_.scale(),
                                    motion_.clock);
}

bool TextFlights::lands_on(NodeIndex index) const {
  return std::ranges::any_of(motion_.text_flights, [&](const flight::TextFlight& flight) {
    return flight.lands(tree_[index].path.view(), tree_[index].key());
  });
}

bool TextFlights::draw() {
  std::vector<flight::TextFlight>& flights = motion_.text_flights;
  for (auto flight = flights.begin(); flight != flights.end();) {
    const auto landing = tree_.find_named(flight->landing_name);
    bool over = false;
    if (!landing) {
      // Not committed yet, it waits and is not drawn; once it was, its going ends the flight, as
      // does its time running out before it ever came.
      over = flight->arrived || flight->ended(motion_.reduced_motion, motion_.clock);
    } else {
      flight->arrived = true;
      // The layout is tested first because the drawing below dereferences it. A flight that ends
      // in this frame is still drawn once, as its glyphs are pushed before the answer comes back.
      over = !live_values_.shown_layout(tree_[*landing]) || draw(*flight, *landing);
    }
    flight = over ? flights.erase(flight) : flight + 1;
  }
  return !flights.empty();
}

bool TextFlights::draw(flight::TextFlight& flight, NodeIndex landing) {
  const Node& node = tree_[landing];
  const bool reduced = motion_.reduced_motion;
  // Measured anew in each frame, so the flight follows a landing that moves or changes size.
  const TextExtent extent =
      text_extent(live_values_, node, records_.box_of(tree_, landing), env_.scale());
  const bool over = flight.measure(extent.glyphs, reduced, motion_.clock);
  // The order counts: `clip_band` and the glyphs below read `current` after it has been snapped.
  flight.current = snapped(flight.current, extent.glyphs.size(), env_.scale());
  flight.weights = flight.alphas(extent.glyphs, reduced, motion_.clock);
  const Rect window = Rect::at({}, env_.viewport());
  flight.current_box = reduced ? visible_room(landing)
                               : clip_band(flight, window, flight.progress(reduced, motion_.clock));

  // The copied glyphs go with the scale they were captured at, since the window's scale may have
  // changed since then. Under reduced motion they stay in their old place and box and only their
  // weight changes.
  if (flight.weights.departing > 0) {
    for (const display::Instance& glyph : flight.glyphs) {
      list_.push(flight::transformed(glyph, flight.from, reduced ? flight.from : flight.current,
                                     reduced ? flight.from_box : flight.current_box, {},
                                     flight.scale, flight.weights.departing));
    }
  }
  // All landing glyphs are fetched without a band, because `current_box` does the clipping. A band
  // at the resting place could leave out glyphs that show along the way.
  for (const display::Instance& glyph : glyphs(node, extent.origin, kUnboundedClip)) {
    list_.push(flight::transformed(glyph, extent.glyphs, flight.current, flight.current_box, {},
                                   env_.scale(), flight.weights.landing));
  }
  return over;
}

void TextFlights::drop_all() {
  motion_.text_flights.clear();
}

std::vector<display::Instance> TextFlights::glyphs(const Node& node, Point origin,
                                                   const Rect& band) {
  std::vector<text::GlyphQuad> quads;
  const el::TextSpec& text = *live_values_.shown_text(node);
  text_.set_glyph_inks(text.color, text.spans);
  // The origin is in device pixels of the window, but the band is measured from the text's origin.
  // At a scale of 2, an origin at y 100 and a band from y 110 give a top of (110 - 100) * 2 = 20.
  text_.glyphs_in_band(*live_values_.shown_layout(node),
                       {.origin = origin * env_.scale(),
                        .band_top = (band.y - origin.y) * env_.scale(),
                        .band_bottom = (band.bottom() - origin.y) * env_.scale()},
                       quads);
  const display::Premul color = premul(text.color, env_.blend_srgb());
  std::vector<display::Instance> instances;
  for (const text::GlyphQuad& quad : quads) {
    // A quad that yields no instance is skipped, so there may be fewer instances than quads.
    if (const auto glyph = glyph_or_image(quad, text_, images_, color)) instances.push_back(*glyph);
  }
  return instances;
}

/// The part of the window in which the node can show.
Rect TextFlights::visible_room(NodeIndex index) const {
  // The recorded clip is in device pixels and is brought to points before it meets the viewport.
  const Rect clip = records_.screen_clip_of(tree_, index).scaled(1 / env_.scale());
  return clip.intersection(Rect::at({}, env_.viewport()));
}

}  // namespace weft::runtime
