/*
 * Lays text out through a chain of caches and turns the resulting layouts into glyph quads. A
 * request goes through the layout cache first, and only on a miss is it broken again from a kept
 * shaping or shaped afresh. The layout then goes to the emitter, which works with the atlas, the
 * colour glyphs and the glyph cache. All of this state sits in one heap object behind `parts_`. A
 * change of families empties the caches that depend on fonts, and each paint frame has to be begun
 * before its quads are emitted.
 */
#include "weft/text/text_system.h"

#include <utility>

#include "weft/core/phase_timer.h"
#include "weft/text/font_record.h"
#include "weft/text/fonts/font_library.h"
#include "weft/text/glyphs/glyph_emitter.h"
#include "weft/text/hash.h"
#include "weft/text/layout_cache.h"
#include "weft/text/paragraph/line_breaker.h"
#include "weft/text/paragraph/paragraph_cache.h"
#include "weft/text/paragraph/shaper.h"

namespace weft::text {

struct TextSystem::Parts {
  Parts(std::span<const FontFile> files, const Families& families,
        std::shared_ptr<const SystemFonts> system_fonts)
      : fonts(files, families, std::move(system_fonts)) {}

  // `layout_count` rises here whether or not the request is cacheable. Breaking a kept shaping
  // again, as `layout_keyed` can, bypasses this method and is not counted.
  LayoutRef lay_out(Shaper& with, const LayoutRequest& request) {
    const PhaseTimer timer(FramePhase::Text);
    ++layout_count;
    return request.cacheable ? paragraphs.lay_out(with, request)
                             : break_lines(with.shape(request), request);
  }

  // Declaration order matters: members are initialised from top to bottom, so `fonts` must precede
  // `shaper`, and the atlas, colour glyphs and glyph cache must precede `emitter`.
  FontLibrary fonts;
  Shaper shaper{fonts};
  ParagraphCache paragraphs;
  LayoutCache layouts;
  Atlas atlas;
  ColorGlyphs color_glyphs;
  GlyphCache glyph_cache;
  GlyphEmitter emitter{atlas, color_glyphs, glyph_cache};
  std::uint64_t family_generation = 0;
  std::uint32_t layout_count = 0;
};

TextSystem::TextSystem(std::span<const FontFile> fonts, const Families& families,
                       std::shared_ptr<const SystemFonts> system_fonts)
    : parts_(std::make_unique<Parts>(fonts, families,
                                     system_fonts ? std::move(system_fonts) : installed_fonts())) {
  note_fonts(fonts, families);
}

// Recording the generation here means `follow_chosen` has nothing to do until the next choice. The
// plain constructor leaves it at 0.
TextSystem TextSystem::for_window(std::span<const FontFile> fonts, const Families& defaults) {
  TextSystem system(fonts, chosen_families().families.value_or(defaults));
  system.parts_->family_generation = chosen_families().generation;
  return system;
}

// The moves and the destructor are defined here because `unique_ptr` needs the complete `Parts` to
// destroy it. A move passes on the pointer and leaves the parts at their address; the system moved
// from has none, so it can only be assigned to or destroyed.
TextSystem::TextSystem(TextSystem&&) noexcept = default;
TextSystem& TextSystem::operator=(TextSystem&&) noexcept = default;
TextSystem::~TextSystem() = default;

const Families& TextSystem::families() const {
  return parts_->fonts.families();
}

// Equal families return early and keep every cache warm. Otherwise the caches must go along with
// the fonts: the key in `run_layout`, for instance, is mixed from run, style and scale, so an
// entry left behind would be found again with its old glyphs.
bool TextSystem::set_families(const Families& families) {
  if (families == parts_->fonts.families()) return false;
  note_families(families);
  parts_->fonts.set_families(families);
  parts_->paragraphs.clear();
  parts_->layouts.clear();
  parts_->glyph_cache.clear();
  return true;
}

bool TextSystem::follow_chosen() {
  if (!families_behind()) return false;
  const ChosenFamilies& chosen = chosen_families();
  // The generation is recorded even if no families are chosen or they equal the current ones, so
  // that each choice is looked at once. Going from generation 4 to 5, the first call records 5 and
  // the second returns false at once.
  parts_->family_generation = chosen.generation;
  return chosen.families && set_families(*chosen.families);
}

bool TextSystem::families_behind() const {
  return parts_->family_generation != chosen_families().generation;
}

LayoutRef TextSystem::layout_keyed(const LayoutRequest& request) {
  if (!request.cacheable) {
    // A request that is not cacheable gets a shaper of its own for this one call, which leaves the
    // shared one untouched, and it neither reads nor fills the layout cache.
    Shaper private_shaper(parts_->fonts);
    return parts_->lay_out(private_shaper, request);
  }
  const std::uint64_t content = content_key(request);
  const std::uint64_t key = break_key(content, request);
  if (LayoutRef cached = parts_->layouts.find_layout(content, key)) return cached;
  // A solver measures a text at the width it offers, and lays it out at the width it then gives,
  // which is often a hair narrower; most often the lines are the same.
  const LayoutRef* latest = parts_->layouts.latest_layout(content);
  if (latest && breaks_alike(**latest, request)) {
    // The layout is copied out before the store, because `latest` was handed out by the cache that
    // the store changes. If a text was measured at 200 and is now given 199.5 with the same lines,
    // both keys share one layout and the next request at 199.5 is a direct hit.
    LayoutRef same = *latest;
    parts_->layouts.store_layout(content, key, same);
    return same;
  }

  LayoutRef layout;
  if (auto shaping = parts_->layouts.take_shaping(content, key)) {
    // This path needs its own timer, since it does not go through `lay_out`, which starts one for
    // the other branch.
    const PhaseTimer timer(FramePhase::Text);
    layout = break_lines(std::move(shaping), request);
  } else {
    layout = parts_->lay_out(parts_->shaper, request);
  }
  parts_->layouts.store_layout(content, key, layout);
  return layout;
}

LayoutRef TextSystem::layout_rich(std::string_view text, std::span<const Span> spans,
                                  const TextStyle& style, float scale,
                                  std::optional<float> max_width) {
  return layout_keyed(
      {.text = text, .style = style, .scale = scale, .spans = spans, .max_width = max_width});
}

LayoutRef TextSystem::layout_live(std::string_view text, const TextStyle& style, float scale) {
  const LayoutRequest request{.text = text, .style = style, .scale = scale};
  const std::uint64_t content = content_key(request);
  if (LayoutRef cached = parts_->layouts.find_layout(content, content)) return cached;
  // A miss is returned without `store_layout`, so a text that changes each frame does not fill the
  // layout cache with entries nobody asks for again.
  return parts_->lay_out(parts_->shaper, request);
}

RunLayoutRef TextSystem::run_layout(const Run& run, const TextStyle& style, float scale) {
  // The text and spans passed to `text_hash` are empty because the run's own hash stands for its
  // content; only style and scale are added to it.
  const std::uint64_t key = KeyMixer().add(run.hash()).add(text_hash({}, {}, style, scale)).key();
  if (const RunLayoutRef* cached = parts_->layouts.find_run(key)) return *cached;
  auto layout = std::make_shared<const RunLayout>(layout_rich(run.text(), {}, style, scale));
  parts_->layouts.store_run(key, layout);
  return layout;
}

std::uint32_t TextSystem::layout_count() const {
  return parts_->layout_count;
}

std::optional<CachedElision> TextSystem::find_elision(std::uint64_t key) {
  const CachedElision* cached = parts_->layouts.find_elision(key);
  // The entry is copied, so the result stays valid when the cache is later trimmed or cleared.
  return cached ? std::optional(*cached) : std::nullopt;
}

void TextSystem::store_elision(std::uint64_t key, std::uint64_t content, CachedElision elision) {
  parts_->layouts.store_elision(key, content, std::move(elision));
}

void TextSystem::release(std::uint64_t content) {
  parts_->layouts.release(content);
}

void TextSystem::end_commit() {
  parts_->layouts.end_commit();
}

void TextSystem::begin_frame_pinned(std::uint32_t pinned) {
  parts_->atlas.begin_frame(pinned);
  parts_->glyph_cache.begin_frame();
  parts_->color_glyphs.begin_frame();
}

// The inks are kept in the emitter and are not part of an emission, so they have to be set before
// the layout they belong to is emitted.
void TextSystem::set_glyph_inks(Color text_color, std::span<const Span> spans) {
  parts_->emitter.set_inks(text_color, spans);
}

void TextSystem::glyphs_in_band(const Layout& layout, const Emission& emission,
                                std::vector<GlyphQuad>& quads) {
  parts_->emitter.emit(layout, emission, quads);
}

void TextSystem::glyphs_in_band_cached(const LayoutRef& layout, const Emission& emission,
                                       std::vector<GlyphQuad>& quads) {
  parts_->emitter.emit_cached(layout, emission, quads);
}

GlyphEmitter& TextSystem::glyph_emitter() {
  return parts_->emitter;
}

void TextSystem::glyphs_for_layout(const Layout& layout, Point origin,
                                   std::vector<GlyphQuad>& quads, float scale) {
  parts_->emitter.emit(layout, {.origin = origin, .scale = scale}, quads);
}

void TextSystem::glyphs_in(const RunLayout& run, std::size_t start, Point origin,
                           std::vector<GlyphQuad>& quads, Vec2 snap_offset) {
  parts_->emitter.emit_grapheme(run, start, {.origin = origin, .snap_offset = snap_offset}, quads);
}

std::optional<GlyphQuad> TextSystem::icon_quad(const Icon& icon, std::uint32_t size,
                                               Point position) {
  return parts_->emitter.icon_quad(icon, size, position);
}

const Pixels& TextSystem::color_image(std::uint32_t image) const {
  return parts_->color_glyphs.image(image);
}

SmoothingOptions TextSystem::smoothing() const {
  return parts_->emitter.smoothing();
}

void TextSystem::set_smoothing(SmoothingOptions options) {
  parts_->emitter.set_smoothing(options);
}

Atlas& TextSystem::atlas() {
  return parts_->atlas;
}

const Atlas& TextSystem::atlas() const {
  return parts_->atlas;
}

CacheStats TextSystem::cache_stats() const {
  return {.layouts = parts_->layouts.layout_count(),
          .elisions = parts_->layouts.elision_count(),
          .run_layouts = parts_->layouts.run_count(),
          .glyph_lists = parts_->glyph_cache.size(),
          .glyph_list_bytes = parts_->glyph_cache.bytes(),
          .glyph_lines_built = parts_->glyph_cache.lines_built(),
          .color_image_bytes = parts_->color_glyphs.bytes(),
          .spliced_layouts = parts_->paragraphs.spliced(),
          .keyed_paragraphs = parts_->paragraphs.keyed()};
}

}  // namespace weft::text
