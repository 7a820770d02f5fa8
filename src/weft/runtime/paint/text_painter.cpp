/*
 * Draws a node's text with all that belongs to it into the display list and tells the host where
 * typed text goes. begin_paint must come first, as it takes the selection and clears what the last
 * paint reported. paint then builds a frame and a canvas and pushes from back to front: block
 * marks, placeholder and edit marks, decorations, selection, glyphs and caret. The scratch buffers
 * are shared between nodes, so they are emptied before they are filled again. Text flights can
 * hold back an input's marks, caret or glyphs.
 */
#include "weft/runtime/paint/text_painter.h"

#include <algorithm>
#include <cmath>

#include "weft/runtime/flight/text_flights.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/paint/block_marks.h"
#include "weft/runtime/paint/selection_bars.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/input_scrolls.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/text/cursor.h"
#include "weft/text/glyphs/glyph_emitter.h"
#include "weft/text/text_system.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

/// The points over which a text that does not fit fades out.
constexpr float kOverflowFade = 24;

/// Cuts the running clip off at the sides of the content box.
display::Clip cut_at_sides(const NodePaint& paint, const TextFrame& frame, float fade_width) {
  // Unbounded above and below, so that just the sides narrow the clip. The node's clip state is
  // copied, not changed.
  Bounds sides = display::unbounded;
  sides.left = frame.left;
  sides.right = frame.right;
  ClipState clip = *paint.clip;
  clip.narrow_loosely(sides);
  Fades fades = clip.fades();
  // The fade takes up half the width at most: a box 30 wide with a fade of 24 fades over 15.
  fades.add({{.right = std::min(fade_width, sides.width() / 2)}, sides});
  clip.set_fades(fades);
  return clip.packed();
}

display::Clip text_clip(const NodePaint& paint, const LiveValues& live, const TextFrame& frame) {
  const Node& node = paint.node;
  if (node.input && node.input->single_line && frame.overflows(*frame.layout)) {
    return cut_at_sides(paint, frame, 0);
  }
  // An elided text has already been shortened to fit, so a fade on top would dim its ellipsis.
  if (frame.text.fade_overflow && !frame.elision && text_is_cut(live, node, frame.pixel_scale)) {
    return cut_at_sides(paint, frame, kOverflowFade * paint.scale);
  }
  return paint.clip->packed();
}

bool has_decorations(const el::TextSpec& text) {
  return !(text.spans.empty() && text.highlights.empty() && text.strikes.empty() &&
           text.pills.empty() && text.links.empty());
}

/// Plain backgrounds, then ringed ones, so that no fill covers a ring; lines on top of both.
void sort_rings_above_fills(std::vector<text::PaintedDeco>& decorations) {
  if (std::ranges::none_of(decorations, [](const auto& one) { return one.ring.has_value(); })) {
    return;
  }
  // A radius of zero marks a line here. The sort is stable, so decorations of one layer keep the
  // order in which they were collected.
  std::ranges::stable_sort(decorations, {}, [](const text::PaintedDeco& one) {
    return one.radius == 0 ? 2 : one.ring ? 1 : 0;
  });
}

}  // namespace

/// How far each word of a text has faded in.
class TextPainter::Reveal {
 public:
  Reveal(const Node& node, const el::TextSpec& text, const MotionState& motion,
         const weft_motion::Scene& scene) {
    // Without a state the text is shown in full, which is also what happens when lookup finds
    // none.
    if (text.word_fade < 0 || text.live) return;
    state_ = lookup(motion.reveal_states, node.id);
    now_ = scene.store().node_time(node.id);
  }

  /// Whether every word is shown in full.
  bool shows_all() const { return !state_; }
  float alpha(std::uint32_t byte) const {
    if (!state_) return 1;
    const auto& words = state_->words;
    // The words must be sorted by byte. With words at 0, 6 and 12, byte 8 finds 12 as the next and
    // so belongs to the one at 6. A byte before the first word is shown at once.
    const auto next = std::ranges::upper_bound(words, byte, {}, &RevealState::Word::byte);
    if (next == words.begin()) return 1;
    const auto age = static_cast<float>(now_ - std::prev(next)->start);
    if (state_->duration <= 0) return age >= 0 ? 1 : 0;
    // Eases out by a cube: halfway through, rest is 0.5 and the result 0.875.
    const float rest = 1 - std::clamp(age / state_->duration, 0.0f, 1.0f);
    return 1 - rest * rest * rest;
  }

 private:
  const RevealState* state_ = nullptr;
  double now_ = 0;
};

void TextPainter::begin_paint(std::span<const SelectionRange> selection) {
  // A view, not a copy: the ranges must stay alive until the last node is painted.
  selection_ = selection;
  caret_reported_ = false;
  outbox_.place_input_method(std::nullopt, Passkey<TextPainter>(lifecycle_));
  std::erase_if(input_scrolls_.points, [&](const auto& entry) { return !tree_.find(entry.first); });
}

const Cold<el::InputSpec>& TextPainter::input_of(const Node& node) const {
  return keyboard_.input_copies.input_of(tree_, node);
}

void TextPainter::paint(const NodePaint& paint, Color color) {
  const Node& node = paint.node;
  const Cold<el::InputSpec>& input = input_of(node);
  const TextFrame frame(paint, live_values_, env_.scale(), input_scrolls_, input.get());
  const el::TextSpec& text = frame.text;
  const TextCanvas canvas{list_,
                          text_,
                          images_,
                          quads_,
                          frame,
                          text_clip(paint, live_values_, frame),
                          paint.around.alpha,
                          env_.blend_srgb()};
  const Reveal reveal(node, text, motion_, scene_);
  // An input stays blank while the text that it has just sent off is still seen leaving it.
  const bool editing = node.input && !is_departing(node);

  // Emptied even for a text without links; otherwise the links of the node painted before would
  // colour this one.
  link_looks_.clear();
  if (!text.links.empty()) {
    link_looks_.resolve(frame, links_.states(paint.index),
                        focused_link_of(tree_, keyboard_, paint.index), color);
  }
  if (!text.blocks.empty()) paint_block_marks(canvas, *input, color);
  if (editing) {
    paint_placeholder(canvas, node, *input);
    paint_edit_marks(canvas, node, input->edit, color);
  }
  if (has_decorations(text)) paint_decorations(canvas, color, reveal);
  if (text.selectable) paint_selection(canvas, paint);
  // While a flight lands on this node its own glyphs are left out, but the decorations and
  // selection above are still painted.
  if (!is_landing(paint.index)) paint_glyphs(canvas, paint, color, reveal);
  if (editing && has_caret(paint)) {
    canvas.fill(input_caret(input->edit, frame).bar,
                canvas.ink(input->caret_color.value_or(color)));
  }
}

void TextPainter::report_input_area(const NodePaint& paint) {
  // The first caret reported holds for the whole paint, and a node on its way out cannot claim the
  // input method.
  if (caret_reported_ || tree_.leaving(paint.index)) return;
  if (has_caret(paint)) {
    const el::InputSpec& input = *input_of(paint.node);
    const TextFrame frame(paint, live_values_, env_.scale(), input_scrolls_, &input);
    outbox_.place_input_method(input_caret(input.edit, frame).area,
                               Passkey<TextPainter>(lifecycle_));
    caret_reported_ = true;
  } else if (paint.node.flags.ime_area && !outbox_.ime_area()) {
    // Stands in while no area is known. caret_reported_ stays false, so a caret in a node reported
    // later replaces this box.
    outbox_.place_input_method(paint.box.scaled(1 / env_.scale()),
                               Passkey<TextPainter>(lifecycle_));
  }
}

bool TextPainter::has_caret(const NodePaint& paint) const {
  const Node& node = paint.node;
  // Text and layout are checked because the frame built for the caret dereferences both.
  return node.input && live_values_.shown_text(node) && live_values_.shown_layout(node) &&
         node.path == keyboard_.focus && tree_.reachable(paint.index) && !awaits_text(node);
}

// While the glyphs that fly in still show, or under reduced motion until the cross-fade is over.
bool TextPainter::awaits_text(const Node& node) const {
  return std::ranges::any_of(motion_.text_flights, [&](const flight::TextFlight& flight) {
    if (!flight.lands(node.path.view(), node.key())) return false;
    return motion_.reduced_motion ? !flight.ended(true, motion_.clock)
                                  : flight.weights.departing > 0;
  });
}

bool TextPainter::is_departing(const Node& node) const {
  return std::ranges::any_of(motion_.text_flights, [&](const flight::TextFlight& flight) {
    return flight.weights.departing > 0 && flight.departs(node.path.view(), node.key());
  });
}

bool TextPainter::is_landing(NodeIndex index) const {
  return !motion_.text_flights.empty() && text_flights_.lands_on(index);
}

void TextPainter::paint_placeholder(const TextCanvas& canvas, const Node& node,
                                    const el::InputSpec& input) {
  // Composed text that is not yet committed counts as content, although the edit's own text is
  // still empty.
  if (input.placeholder.empty() || !input.edit.text().empty() || input.edit.preedit()) return;
  const TextFrame& frame = canvas.frame;
  const el::TextSpec& spec = frame.text;
  const Block block = spec.blocks.empty() ? Block{} : spec.blocks.front();
  const float indent = std::round(block.indent_pt(spec.style.size) * env_.scale());
  // Measured from the laid-out rectangle, not the painted box, so that a running scale does not
  // change where the placeholder wraps. The floor of 1 keeps the wrap width positive.
  const float room = std::max(node.rect.inset(node.inset).width * env_.scale() - indent, 1.0f);

  const bool wraps = spec.wrap && !input.single_line;
  const text::LayoutRef label = text_.layout_rich(input.placeholder, {}, spec.style, env_.scale(),
                                                  wraps ? std::optional(room) : std::nullopt);
  const float free = std::max(room - std::ceil(label->width()), 0.0f);
  const float aligned = spec.align == el::Align::Start    ? 0
                        : spec.align == el::Align::Center ? free / 2
                                                          : free;
  // Starts from the content edge, since the frame's origin is already shifted by the alignment and
  // scroll of the edited text.
  const Point corner{frame.left - frame.snap_offset.x + (indent + aligned) * frame.zoom,
                     frame.snapped_origin().y};
  canvas.push_label(*label, corner, input.placeholder_color);
}

void TextPainter::paint_edit_marks(const TextCanvas& canvas, const Node& node,
                                   const edit::TextEdit& edit, Color color) {
  if (!edit.focused) return;
  if (const auto& preedit = edit.preedit()) {
    // In the shown text the composed piece begins where the edit's range begins, so its bytes are
    // counted from there.
    const std::size_t start = edit.range().start;
    const std::size_t end = start + preedit->text.size();
    for (const text::RangeBox& box : text::range_boxes(*canvas.frame.layout, start, end, true)) {
      const Rect piece = canvas.frame.place(box.rect);
      // A line one point thick along the bottom edge, so two pixels at a scale of 2.
      canvas.fill({piece.x, piece.bottom() - env_.scale(), piece.width, env_.scale()},
                  canvas.ink(color));
    }
  } else if (edit.anchor() != edit.caret()) {
    const auto range = edit.display_selection_range(edit.range());
    push_field_selection(canvas, *canvas.frame.layout, range.start, range.end,
                         node.input->selection_color);
  }
}

void TextPainter::collect_decorations(const TextFrame& frame, Point origin, Color color) {
  const el::TextSpec& spec = frame.text;
  const text::Layout& layout = *frame.layout;
  const float scale = env_.scale();
  const text::ChipStyle chips{spec.selection_color.with_alpha(0.2f), spec.style.size, scale};
  const auto collect = [&](const auto& pills, const auto& spans, const auto& rings,
                           const auto& highlights, const auto& strikes) {
    text::pill_chips(layout, pills, origin, chips, decorations_, chip_icons_);
    text::decorations_with_rings(layout, spans, rings, origin, scale, decorations_);
    text::highlight_decorations(layout, highlights, origin, scale, decorations_);
    text::strike_decorations(layout, spans, strikes, color, origin, scale, decorations_);
  };

  decorations_.clear();
  chip_icons_.clear();
  // The ranges count bytes of the whole text, while the layout holds the shortened one, so they
  // are carried over to it first.
  if (const auto& cut = frame.elision) {
    collect(elided_ranges(*cut, spec.pills), elided_spans(*cut, spec.spans),
            elided_ranges(*cut, spec.rings), elided_ranges(*cut, spec.highlights),
            elided_ranges(*cut, spec.strikes));
  } else {
    collect(spec.pills, spec.spans, spec.rings, spec.highlights, spec.strikes);
  }
  link_looks_.decorate(frame, origin, scale, decorations_);
  sort_rings_above_fills(decorations_);
}

void TextPainter::paint_decorations(const TextCanvas& canvas, Color color, const Reveal& reveal) {
  // Decorations are rounded to the pixels at their origin, which mean nothing under a scale.
  const TextFrame& frame = canvas.frame;
  const Point origin = frame.stretched || frame.zoom != 1 ? Point{} : frame.snapped_origin();
  // Takes the origin off again and adds the frame's. Unscaled, that leaves a shift by snap_offset,
  // so the decorations of a moving text travel with its glyphs.
  const auto place = [&](const Rect& rect) { return frame.place(rect.translated(-origin)); };
  collect_decorations(frame, origin, color);

  for (const text::PaintedDeco& one : decorations_) {
    display::Box box{place(one.rect), Corners::all(one.radius * frame.zoom), canvas.ink(one.fill)};
    if (Bounds::of(box.rect).outset(1).intersection(canvas.clip.bounds).empty()) continue;
    if (one.ring) {
      // The ring and its fill appear with the word that holds the last byte; decorations without a
      // ring do not wait.
      const float alpha = reveal.alpha(one.last_byte);
      box.fill = box.fill * alpha;
      box.border = canvas.ink(one.ring->color) * alpha;
      box.border_width = one.ring->width * frame.zoom;
    }
    canvas.push(display::Instance::box(box));
  }

  for (const text::ChipIcon& chip : chip_icons_) {
    const auto size = static_cast<float>(chip.size);
    const Rect rect = place(Rect::at(chip.position, {size, size}));
    // The picture is asked for at raster size, at least one pixel, and then drawn at the zoomed
    // width of rect.
    const auto pixels = static_cast<std::uint32_t>(std::max(std::round(size * frame.raster), 1.0f));
    if (const auto quad = text_.icon_quad(*chip.icon, pixels, rect.origin())) {
      canvas.push(
          icon_instance(*quad, rect.origin(), rect.width, 0,
                        canvas.ink(chip.color.value_or(frame.text.pill_color.value_or(color)))));
    }
  }
}

void TextPainter::paint_selection(const TextCanvas& canvas, const NodePaint& paint) {
  // The binary search needs the ranges sorted by node index, and the first range found for a node
  // is the one used.
  const auto range = std::ranges::lower_bound(selection_, paint.index, {}, &SelectionRange::node);
  if (range == selection_.end() || range->node != paint.index) return;
  const TextFrame& frame = canvas.frame;
  const auto [start, end] = shown_range(frame, range->start, range->end);
  push_selection(canvas, *frame.layout, start, end, frame.text.selection_color);
}

// Only the lines that can reach the screen. A cached text hands its glyphs over as they are made.
template <typename Draw>
void TextPainter::each_glyph(const TextCanvas& canvas, const NodePaint& paint, Draw&& draw) {
  const Node& node = paint.node;
  const TextFrame& frame = canvas.frame;
  const el::TextSpec& spec = frame.text;
  text::Emission emission = canvas.emission(frame.snapped_origin());
  const auto draw_listed = [&] {
    for (const text::GlyphQuad& quad : quads_) draw(quad);
  };
  quads_.clear();

  if (const text::RunLayoutRef& run = frame.run_layout) {
    // Moves the run left so that the place it has advanced to lands on the origin.
    emission.origin.x -= run->x(spec.advance->offset).value_or(0);
    text_.glyphs_in(*run, spec.advance->offset, emission.origin, quads_, emission.snap_offset);
    return draw_listed();
  }
  if (frame.zoom > 0.0001f) {
    // The margin lets in glyphs that reach far out of their line. A tallest size of 20 points at
    // scale 2 and raster 1 gives 82 pixels.
    float tallest = std::max(spec.style.size, spec.style.resolved_line_height());
    for (const Span& span : spec.spans) tallest = std::max(tallest, span.size.value_or(0));
    const float margin = 2 * tallest * env_.scale() + 2 / frame.raster;
    // The cull edges are brought into the layout's own pixels: a top of 100 with the origin at 300
    // and a zoom of 2 gives -100, less the margin.
    emission.band_top = (paint.around.cull.top - frame.origin.y) / frame.zoom - margin;
    emission.band_bottom = (paint.around.cull.bottom - frame.origin.y) / frame.zoom + margin;
  }
  // These texts go through the scratch quads and past the emitter's cache.
  if (spec.live || spec.secret || (node.input && node.input->secure)) {
    text_.glyphs_in_band(*frame.layout, emission, quads_);
    return draw_listed();
  }
  text_.glyph_emitter().emit_cached(frame.layout, emission, draw);
}

void TextPainter::paint_glyphs(const TextCanvas& canvas, const NodePaint& paint, Color color,
                               const Reveal& reveal) {
  const std::vector<Span>& spans = canvas.frame.text.spans;
  // Must come before the glyphs are asked for, because the ink numbers in the quads refer to these
  // spans.
  text_.set_glyph_inks(color, spans);

  const Point corner = canvas.frame.snapped_origin();
  std::size_t drawn = 0;
  Color current = color;
  display::Premul ink = canvas.ink(color);
  // Mostly a text is all in one colour.
  if (spans.empty() && reveal.shows_all() && link_looks_.keeps_colors()) {
    each_glyph(canvas, paint, [&](const text::GlyphQuad& quad) __attribute__((always_inline)) {
      if (canvas.push_glyph(quad, corner, ink)) ++drawn;
    });
  } else {
    each_glyph(canvas, paint, [&](const text::GlyphQuad& quad) __attribute__((always_inline)) {
      // Ink 0 is the text's own colour and ink 3 is the span at index 2; a number past the end
      // falls back to the text's colour.
      const bool in_span = quad.ink > 0 && quad.ink <= spans.size();
      const Color own = in_span ? spans[quad.ink - 1].color.value_or(color) : color;
      // A link's colour goes before a span's, and a span's before the text's. The ink is worked
      // out anew when the colour changes, not for each glyph.
      if (const Color wanted = link_looks_.glyph_color(quad.byte).value_or(own);
          wanted != current) {
        current = wanted;
        ink = canvas.ink(wanted);
      }
      const float alpha = reveal.alpha(quad.byte);
      // A word that has not begun to show is neither drawn nor counted.
      if (alpha > 0 && canvas.push_glyph(quad, corner, ink * alpha)) ++drawn;
    });
  }
  records_.glyph_count += drawn;
}

}  // namespace weft::runtime
