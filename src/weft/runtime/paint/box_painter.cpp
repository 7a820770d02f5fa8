/*
 * Turns the look of one node's box into display instances, pushed from back to front.
 * `begin_paint` resets the state of a paint. For each node `paint_backdrop` must come before
 * `paint`, because it notes whether the node blurs its backdrop or shows a native material, and
 * the fill and shadows depend on that. Colours are premultiplied and take the node's inherited
 * alpha once, either through `ink` or by a factor at the end. Animated channels take precedence
 * over committed values where a property has one.
 */
#include "weft/runtime/paint/box_painter.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "weft/display/native_surface.h"
#include "weft/runtime/host/live_latch.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/paint/gradients.h"
#include "weft/runtime/paint/node_paint.h"
#include "weft/runtime/paint/paint_options.h"
#include "weft/runtime/paint/shadows.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/text/glyphs.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node.h"

namespace weft::runtime {
namespace {

using display::Instance;
using display::Premul;

// Further nodes in the same paint go without a blur.
constexpr int kMaxBackdropBlurs = 4;
constexpr std::size_t kMaxMaterials = 4;
constexpr Color kLightMaterial{0.96f, 0.96f, 0.97f, 0.94f};
constexpr Color kDarkMaterial{0.16f, 0.16f, 0.17f, 0.94f};
/// How much of a material's fill still tints it over the desktop's blur.
constexpr float kTintOverBlur = 0.6f;
constexpr float kDefaultRingWidth = 3;
/// Stuck shadows fade in over this many points of sticking.
constexpr float kStuckShadowDistance = 8;

// Both colours are premultiplied, so the lower one is only scaled by what the upper lets through:
// half transparent white over opaque black gives 0.5 in each colour and an alpha of 1.
Premul over(Premul top, Premul below) {
  const Premul rest = below * (1 - top.a);
  return {top.r + rest.r, top.g + rest.g, top.b + rest.b, top.a + rest.a};
}

}  // namespace

bool BoxPainter::Border::shows() const {
  return width > 0 && std::max(top.a, bottom.a) > kFaintestAlpha;
}

void BoxPainter::begin_paint() {
  default_ring_owner_ = default_ring_owner(tree_, keyboard_);
  backdrop_blurs_ = 0;
  // An empty optional equals no index, so no node matches until `paint_backdrop` notes one.
  blurs_backdrop_ = shows_native_material_ = std::nullopt;
}

Premul BoxPainter::ink(const NodePaint& paint, Color color) const {
  return premul(color, env_.blend_srgb(), paint.around.alpha);
}

void BoxPainter::push(const NodePaint& paint, const Instance& instance) {
  list_.push(instance.clipped(paint.clip->packed()));
}

// Just the latest node is remembered for each kind, so a node's `paint` has to run before the next
// node that has a backdrop gets here.
void BoxPainter::paint_backdrop(const NodePaint& paint) {
  const el::VisualCold& cold = paint.cold();
  const float strength = cold.material_strength * paint.around.opacity;
  if (cold.material && strength > kInvisible && records_.materials.size() < kMaxMaterials) {
    records_.materials.push_back({paint.node.id, paint.box, fitted(paint.radii(), paint.box.size()),
                                  strength, *cold.material});
    // The material is recorded either way, but only with this option does the node's own fill make
    // room for it. A node past the limit keeps its ordinary fill.
    if (options_.native_materials) shows_native_material_ = paint.index;
  }
  if (cold.backdrop_blur > 0 && backdrop_blurs_ < kMaxBackdropBlurs) {
    ++backdrop_blurs_;
    blurs_backdrop_ = paint.index;
    push(paint, Instance::backdrop_blur({paint.box, paint.radii(), cold.backdrop_blur * paint.scale,
                                         paint.scale, paint.around.alpha}));
  }
}

void BoxPainter::paint(const NodePaint& paint) {
  const el::VisualCold& cold = paint.cold();
  const Color background = background_of(paint);
  const Border border = border_of(paint);
  // A dashed border is left out of the fill's instance and pushed by itself further down.
  const Border solid_border = cold.border_dash ? Border{} : border;

  paint_shadows(paint, background.a, false);
  if (cold.gradient2 || cold.gradient || cold.surface) {
    paint_layered_fill(paint, ink(paint, background));
    // The tint has to lie over the gradients and the surface, so it cannot be blended into the
    // background as below. The border goes with it, to stay on top of them too.
    paint_fill(paint, tint_of(paint) * paint.around.alpha, solid_border);
  } else {
    // Blended at full strength and faded once. At an alpha of 0.5, an opaque tint over an opaque
    // fill comes out at 0.5; fading each first would give 0.75.
    const Premul fill = over(tint_of(paint), premul(background, env_.blend_srgb()));
    paint_fill(paint, fill * paint.around.alpha, solid_border);
  }
  if (cold.border_dash && border.shows()) {
    push(paint, Instance::dashed_border({paint.box, paint.radii(), border.top, border.bottom,
                                         border.width, cold.border_dash->dash * paint.scale,
                                         cold.border_dash->gap * paint.scale}));
  }
  // Inset shadows fall on the fill and border, so they wait until both are down; the outer ones
  // went beneath.
  paint_shadows(paint, background.a, true);
  if (cold.effect) paint_effect(paint);
  paint_outline(paint);
}

Color BoxPainter::background_of(const NodePaint& paint) const {
  const bool native = shows_native_material_ == paint.index;
  // Without tinting, nothing may cover the native material.
  if (native && !options_.tint_native_materials) return {};
  Color fill = live_values_.fill_of(paint.node);
  // A material without a fill would leave the box bare where no native one shows. This comes
  // before the channel is read, so that it serves as the channel's fallback.
  if (paint.cold().material && fill.a <= 0) fill = env_.dark() ? kDarkMaterial : kLightMaterial;
  fill = paint.channels.value(PropId::FillColor, fill);
  // The default fill's alpha of 0.94 becomes 0.564 here.
  if (native) fill.a *= kTintOverBlur;
  return fill;
}

// The focus highlight, with the hover and press colours over it.
Premul BoxPainter::tint_of(const NodePaint& paint) const {
  const Node& node = paint.node;
  Premul tint;
  if (node.focus->highlight && node.path == keyboard_.focus &&
      (keyboard_.focus_visible || keyboard_.pointer_focus)) {
    tint = premul(*node.focus->highlight, env_.blend_srgb());
  }
  // Lays one state's colour over the tint so far, as strong as that state's level. The order of
  // the calls matters: press ends up over hover.
  const auto add = [&](PropId color_channel, Color committed, PropId level) {
    const Color color = paint.channels.value(color_channel, committed);
    if (color.a > 0)
      tint = over(premul(color, env_.blend_srgb(), paint.channels.level(level)), tint);
  };
  add(PropId::HoverColor, node.visual.hover_color, PropId::Hover);
  add(PropId::PressColor, node.visual.press_color, PropId::Press);
  return tint;
}

BoxPainter::Border BoxPainter::border_of(const NodePaint& paint) const {
  const el::Visual& visual = paint.node.visual;
  // Written as a negation so that a NaN width also counts as no border.
  if (!(visual.border_width > 0)) return {};
  const Color top = paint.channels.value(PropId::BorderColor, visual.border_color);
  // Falls back to the top colour as it is now, so a plain border stays one colour while it
  // animates.
  const Color bottom = paint.channels.value(PropId::BorderBottomColor,
                                            paint.cold().border_bottom_color.value_or(top));
  const Premul top_ink = ink(paint, top);
  // Reusing the top's ink keeps the two ends exactly equal, which `paint_fill` relies on to tell a
  // plain border from a two-coloured one.
  return {top_ink, bottom == top ? top_ink : ink(paint, bottom), visual.border_width * paint.scale};
}

// Runs twice per node, below the fill for outer shadows and above it for inset ones; `inset` picks
// which kind is cast.
void BoxPainter::paint_shadows(const NodePaint& paint, float fill_alpha, bool inset) {
  const std::vector<el::Shadow>& own = paint.cold().shadows;
  if (own.empty() && paint.stuck == 0) return;

  ShadowCaster caster{paint.box, paint.radii(), {}, paint.scale, paint.clip->packed()};
  if (blurs_backdrop_ == paint.index || shows_native_material_ == paint.index) {
    caster.interior = ShadowCaster::Interior::Clear;
  } else if (fill_alpha >= 1) {
    // An opaque fill hides the shadow behind it only while the node itself is not faded.
    caster.interior =
        paint.around.alpha < 1 ? ShadowCaster::Interior::Clear : ShadowCaster::Interior::Opaque;
  }
  const auto cast = [&](const el::Shadow& shadow, float strength) {
    if (shadow.inset != inset) return;
    const Premul color = ink(paint, shadow.color) * strength;
    if (!(color.a > 0)) return;
    if (!inset) return push_shadow(list_, shadow, color, caster);
    // The sigma is half the blur, but at least 0.5 once there is any: a blur of 12 at scale 2
    // gives 12, one of 0.4 at scale 1 gives 0.5, and none stays sharp at 0.
    const float sigma = shadow.blur > 0 ? std::max(shadow.blur * paint.scale / 2, 0.5f) : 0;
    push(paint,
         Instance::inset_shadow({paint.box, caster.radii, color, sigma, shadow.spread * paint.scale,
                                 Vec2{shadow.x, shadow.y} * paint.scale}));
  };

  for (std::size_t position = 0; position < own.size(); ++position) {
    cast(paint.channels.shadow(position, own[position]), 1);
  }
  for (const el::Shadow& shadow : paint.node.extras->sticky->stuck_shadows) {
    // Grows with the distance in either direction, so 4 points give half strength. At 0 the
    // colour's alpha is 0 too, and `cast` drops the shadow.
    cast(shadow, std::min(std::abs(paint.stuck) / kStuckShadowDistance, 1.0f));
  }
}

void BoxPainter::paint_fill(const NodePaint& paint, Premul fill, const Border& border) {
  const bool filled = fill.a > kFaintestAlpha;
  // A visible border is enough to go on without a fill, but an empty box draws neither.
  if ((!filled && !border.shows()) || paint.box.empty()) return;
  display::Box box{paint.box, paint.radii(), fill};
  if (!border.shows()) return push(paint, Instance::box(box));

  box.border = border.top;
  box.border_width = border.width;
  if (border.bottom != border.top) {
    push(paint, Instance::vertical_gradient(box, border.bottom));
  } else if (filled) {
    push(paint, Instance::box(box));
  } else {
    // A border with nothing inside goes out as a ring. `push_ring` writes to the list directly, so
    // the clip that `push` would add is set here.
    push_ring(list_, Instance::box(box).clipped(paint.clip->packed()));
  }
}

// A background with gradients or a native surface on it.
void BoxPainter::paint_layered_fill(const NodePaint& paint, Premul background) {
  const el::VisualCold& cold = paint.cold();
  if (const auto& colors = cold.gradient2) {
    // Blended beforehand, so that the background leaves no fringe at the box's edge.
    const float alpha = paint.around.alpha;
    const auto end = [&](std::size_t position, Color committed) {
      const Color color = paint.channels.value(nth(PropId::GradientColor, position), committed);
      // The background arrives already faded by `alpha`. Dividing takes that out, so that both
      // colours are blended at full strength and the result is faded once.
      return over(premul(color, env_.blend_srgb()), background * (1 / alpha)) * alpha;
    };
    const Premul top = end(0, colors->top);
    const Premul bottom = end(1, colors->bottom);
    if (std::max(top.a, bottom.a) > kFaintestAlpha) {
      push(paint, Instance::vertical_gradient({paint.box, paint.radii(), top}, bottom));
    }
  } else {
    // Passes no border, since `paint` adds it later, above the gradient and surface.
    paint_fill(paint, background, {});
  }
  if (cold.gradient) push_gradient(list_, *cold.gradient, paint, env_.blend_srgb());
  if (cold.surface) {
    // Pulled first, so that the surface pushed next has its frame for this paint.
    pull_video(*cold.surface);
    list_.push_surface({.surface = cold.surface,
                        .rect = paint.box,
                        .radii = paint.radii(),
                        .clip = paint.clip->packed(),
                        .opacity = paint.around.alpha,
                        .cover = cold.image_fit == display::FitMode::Cover,
                        .align = cold.image_align});
  }
}

// Brings the video's frame up to date for this frame, and notes whether it goes on changing.
void BoxPainter::pull_video(NativeSurface& surface) {
  // In real time the video aims at the moment when the frame is presented; on any other timeline
  // it follows that timeline's clock, and only then are followers handed over.
  const FrameTime time =
      timeline_.is_real() ? FrameTime{PresentAt{env_.presents_at()}} : FrameTime{timeline_.clock()};
  ClockSubscription* followers = timeline_.is_real() ? nullptr : &followers_;
  if (const auto pulled = surface.pull_video(time, live_.wake(), followers)) {
    // Stays true once any video of the paint wants another frame.
    records_.video_playing = records_.video_playing || pulled->wants_frame;
    records_.video_hash = surface.fold(records_.video_hash, pulled->generation);
  }
}

// Lets a surface count in the video hash without pulling a frame from it. `cold` may be null here,
// so it is checked first.
void BoxPainter::fold_unpulled(const Node& node) {
  if (!node.visual.cold) return;
  if (const auto& surface = node.visual.cold->surface) {
    records_.video_hash = surface->fold_unpulled(records_.video_hash);
  }
}

// The application's drawing knows nothing of opacity, so a layer has to fade it.
void BoxPainter::paint_effect(const NodePaint& paint) {
  const el::EffectSlot& effect = *paint.cold().effect;
  const float outset = effect.amount * paint.scale;
  const Instance slot = Instance::effect_slot({paint.box, paint.radii(), effect.id,
                                               std::bit_cast<display::Vec4>(effect.params), outset,
                                               paint.scale, effect.reads_backdrop});
  if (paint.around.alpha >= 1) return push(paint, slot);
  // The layer reaches as far as the effect's outset, or the effect would be cut at the box's edge.
  // It also carries the clip, so the slot inside is pushed without one.
  push(paint, Instance::begin_layer(paint.box.outset(outset), {}, {.opacity = paint.around.alpha}));
  list_.push(slot);
  list_.push(Instance::layer_end());
}

void BoxPainter::paint_outline(const NodePaint& paint) {
  std::optional<el::Outline> outline = paint.cold().outline;
  // The default ring wins over the node's own focus ring, and that over its plain outline. Only
  // the plain outline takes an animated colour.
  if (default_ring_owner_ == paint.index) {
    outline = {env_.dark() ? env_.accent().focus_dark : env_.accent().focus_light,
               kDefaultRingWidth};
  } else if (paint.node.focus->ring && focus_ring_visible(tree_, keyboard_, paint.index)) {
    outline = paint.node.focus->ring;
  } else if (outline) {
    outline->color = paint.channels.value(PropId::OutlineColor, outline->color);
  }
  if (!outline || !(outline->width > 0 && outline->color.a > 0)) return;

  // Measured to the ring's outer edge: a width of 3 and an offset of 2 at scale 2 grow the box by
  // 10, and the ring takes up the outer 6 of that. The radii grow along, which keeps the corners
  // parallel.
  const float outset = (outline->width + outline->offset) * paint.scale;
  const display::Box ring{.rect = paint.box.outset(outset),
                          .radii = grown(paint.radii(), outset),
                          .border = ink(paint, outline->color),
                          .border_width = outline->width * paint.scale};
  push_ring(list_, Instance::box(ring).clipped(paint.clip->packed()));
}

}  // namespace weft::runtime
