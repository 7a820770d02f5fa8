/*
 * Flattens each presented node into one comparable record of its look. `paints` inverts the paint
 * order, has `look_of` gather the node's own colours and lengths, and then adds what depends on
 * the rest of the tree: the place, the inherited blur and the ancestors' motion bits. The colours
 * come through the node's channels, so a running animation shows in them.
 */
#include "weft/runtime/inspect/probe.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "weft/runtime/state/channels.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

// Scales the alpha alone. Colours here are not premultiplied, and `over` relies on that when it
// weights each channel by its alpha.
Color faded(Color color, float opacity) {
  return color.with_alpha(color.a * opacity);
}

// White at alpha 0.5 over opaque black leaves a rest of 0.5 and a total alpha of 1, so each
// channel becomes 0.5. The early return avoids dividing by an alpha near zero.
Color over(Color top, Color below) {
  const float rest = below.a * (1 - top.a);
  const float alpha = top.a + rest;
  if (alpha <= 1e-6f) return {};
  const auto mix = [&](float Color::* channel) {
    return (top.*channel * top.a + below.*channel * rest) / alpha;
  };
  return {mix(&Color::r), mix(&Color::g), mix(&Color::b), alpha};
}

void read_fill(Paint& paint, const el::Visual& visual, Color fill, const Channels& channels) {
  paint.hover = channels.level(PropId::Hover);
  paint.press = channels.level(PropId::Press);
  // The level acts as opacity: a hover colour of alpha 0.2 at level 0.5 tints with 0.1, and at
  // level 0 it leaves the fill as it is. Press lies above hover, and both lie above the fill.
  const Color hover = faded(channels.value(PropId::HoverColor, visual.hover_color), paint.hover);
  const Color press = faded(channels.value(PropId::PressColor, visual.press_color), paint.press);
  paint.fill = over(over(press, hover), channels.value(PropId::FillColor, fill));
}

void read_gradient(Paint& paint, const el::VisualCold& cold, const Channels& channels) {
  const std::vector<el::GradientStop>& stops = cold.gradient->stops;
  // The two-colour gradient wins if both kinds are set. Of a list of stops only the first and last
  // are kept, so with four stops the end is read at offset 3 and the middle ones do not reach the
  // record.
  if (cold.gradient2) {
    paint.gradient = channels.value(PropId::GradientColor, cold.gradient2->top);
    paint.gradient_end = channels.value(nth(PropId::GradientColor, 1), cold.gradient2->bottom);
  } else if (!stops.empty()) {
    paint.gradient = channels.value(PropId::RadialColor, stops.front().color);
    paint.gradient_end =
        channels.value(nth(PropId::RadialColor, stops.size() - 1), stops.back().color);
  }
}

void read_shadow(Paint& paint, const el::VisualCold& cold, const Channels& channels) {
  const auto outer = std::ranges::find(cold.shadows, false, &el::Shadow::inset);
  if (outer == cold.shadows.end()) return;
  // The index counts inset shadows too, since it is the place in the full list: an outer shadow
  // after one inset has index 1.
  const el::Shadow shadow =
      channels.shadow(static_cast<std::size_t>(outer - cold.shadows.begin()), *outer);
  paint.shadow = shadow.color;
  // Folds the geometry into one length: blur 12, spread -2 and offset (0, 4) give 12 + 2 + 4 = 18.
  paint.shadow_blur =
      shadow.blur + std::abs(shadow.spread) + std::max(std::abs(shadow.x), std::abs(shadow.y));
}

Paint look_of(const Node& node, const Cold<el::TextSpec>& text, Color fill,
              const weft_motion::Presented& presented, const Channels& channels) {
  const el::Visual& visual = node.visual;
  const el::VisualCold& cold = *visual.cold;
  Paint paint;
  read_fill(paint, visual, fill, channels);
  read_gradient(paint, cold, channels);
  read_shadow(paint, cold, channels);
  if (visual.border_width > 0) {
    paint.border = channels.value(PropId::BorderColor, visual.border_color);
  }
  // A text's colour takes precedence over the icon's tint when a node has both.
  if (text || cold.icon) {
    paint.text_color = channels.value(PropId::TextColor, text ? text->color : cold.icon_tint);
  }
  // Has to follow the reads above, which would overwrite the faded values, and come before the
  // outline, which keeps its own alpha. A fill of alpha 0.8 at opacity 0.5 is recorded as 0.4.
  for (Color* color : {&paint.fill, &paint.border, &paint.text_color, &paint.shadow,
                       &paint.gradient, &paint.gradient_end}) {
    *color = faded(*color, presented.opacity);
  }

  if (cold.outline && cold.outline->width > 0) {
    paint.outline = channels.value(PropId::OutlineColor, cold.outline->color);
  }
  if (cold.image) paint.image = cold.image->signature();
  if (cold.effect) paint.effect = cold.effect->params;
  // One corner stands for the radius, so a change in the other three does not show here.
  paint.radius = presented.radius.top_left;
  paint.border_width = visual.border_width;
  paint.blur = presented.blur;
  paint.backdrop_blur = cold.backdrop_blur;
  paint.intent = cold.declared_motion;
  paint.at_once = at_once(cold.motion_off, cold.blur_motion
                                               ? std::optional(cold.blur_motion->curve.is_instant())
                                               : std::nullopt);
  paint.instant = node.flags.no_motion;
  return paint;
}

}  // namespace

PaintChannels at_once(bool all, std::optional<bool> blur) {
  using enum PaintChannel;
  constexpr PaintChannels kBox = bit(Fill) | bit(Border) | bit(Shadow) | bit(Gradient) |
                                 bit(Outline) | bit(Radius) | bit(ShadowBlur);
  // Text colour, border width, backdrop blur, effect and image are in neither part, so they are
  // never allowed. With `all` set and `blur` false, the box bits are returned without the blur's.
  return (all ? kBox : 0) | (blur.value_or(all) ? bit(Blur) : 0);
}

Paints paints(const NodeTree& tree, const LayerOrder& layers, const LiveValues& live,
              const weft_motion::Scene& scene, const PaintRecords& records) {
  // The inverse of the paint order: if nodes 2, 0, 1 are painted in that order, node 2 gets place
  // 0, node 0 place 1 and node 1 place 2.
  std::vector<std::uint32_t> places(tree.size());
  const std::span<const NodeIndex> order = layers.of(tree);
  for (NodeIndex place = 0; place < tree.size(); ++place) {
    places[LayerOrder::painted_at(order, place)] = place;
  }

  Paints all;
  for (NodeIndex index = 0; index < tree.size(); ++index) {
    const Node& node = tree[index];
    const weft_motion::Presented* presented = scene.presented(node.id);
    if (!presented) continue;
    Paint paint = look_of(node, live.shown_text(node), live.fill_of(node), *presented,
                          {scene.store(), node.id});
    paint.z = places[index];
    if (const auto painted = records.painted_index(tree, index)) {
      // Replaces the node's own blur from `look_of` with the one recorded for painting; a node
      // without a record keeps its own.
      paint.blur = records.inherited[*painted].blur;
    }
    for (NodeIndex ancestor : tree.ancestors(index)) {
      paint.intent |= tree[ancestor].visual.cold->declared_motion;
    }
    // The leaving flag in the key lets a departing element and its successor at the same path both
    // appear. If path and flag coincide, the first in tree order stays.
    all.try_emplace({node.path.str(), tree.leaving(index)}, paint);
  }
  return all;
}

}  // namespace weft::runtime
