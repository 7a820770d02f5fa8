#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "weft/core/pixels.h"
#include "weft/text/atlas.h"
#include "weft/text/elision.h"
#include "weft/text/emission.h"
#include "weft/text/families.h"
#include "weft/text/layout.h"
#include "weft/text/request.h"
#include "weft/text/run.h"

namespace weft::text {

class GlyphEmitter;
class SystemFonts;

/// What the caches hold, for diagnostics.
struct CacheStats {
  std::size_t layouts = 0;
  std::size_t elisions = 0;
  std::size_t run_layouts = 0;
  std::size_t glyph_lists = 0;
  std::size_t glyph_list_bytes = 0;
  /// Lines that have been entered into glyph lists so far.
  std::uint64_t glyph_lines_built = 0;
  std::size_t color_image_bytes = 0;
  /// Long texts laid out in the memory of an earlier one, around the paragraphs they share.
  std::uint64_t spliced_layouts = 0;
  /// Paragraphs of the last long text that had to be found by their content, not their place.
  std::size_t keyed_paragraphs = 0;
};

/// Lays text out and turns it into quads. Each window has one, used on its thread only.
class TextSystem {
 public:
  /// Without `fonts`, the embedded Inter serves. Characters that the fonts lack come from
  /// `system_fonts`, by default those installed, which are indexed in the background.
  explicit TextSystem(std::span<const FontFile> fonts = {}, const Families& families = {},
                      std::shared_ptr<const SystemFonts> system_fonts = nullptr);
  /// The same, with the thread's chosen families in place of `defaults` if there are any.
  static TextSystem for_window(std::span<const FontFile> fonts, const Families& defaults);
  TextSystem(TextSystem&&) noexcept;
  TextSystem& operator=(TextSystem&&) noexcept;
  ~TextSystem();

  // Families. A switch returns true, and makes every layout handed out before stale.

  const Families& families() const;
  bool set_families(const Families& families);
  bool follow_chosen();
  bool families_behind() const;

  // Layout. None of it can fail.

  /// A text seen before is found in the cache, and at a new width only broken again.
  LayoutRef layout_keyed(const LayoutRequest& request);
  LayoutRef layout_rich(std::string_view text, std::span<const Span> spans, const TextStyle& style,
                        float scale, std::optional<float> max_width = std::nullopt);
  /// For a text that may change every frame: it uses the cache but adds nothing to it.
  LayoutRef layout_live(std::string_view text, const TextStyle& style, float scale);
  RunLayoutRef run_layout(const Run& run, const TextStyle& style, float scale);
  /// How many texts have been shaped so far. Wraps around.
  std::uint32_t layout_count() const;

  /// The commit's cache of cut texts, under keys of its own making. `content` is the content key
  /// of the uncut text.
  std::optional<CachedElision> find_elision(std::uint64_t key);
  void store_elision(std::uint64_t key, std::uint64_t content, CachedElision elision);
  /// An edit has replaced this content: `end_commit` drops it unless this commit used it.
  void release(std::uint64_t content);
  /// Trims the layout, elision and run caches to their budgets.
  void end_commit();

  // Glyphs. Quads are appended, and hold until the next `begin_frame_pinned` that does not pin
  // their atlas page.

  /// Starts a paint frame. Bit n of `pinned` keeps atlas page n.
  void begin_frame_pinned(std::uint32_t pinned);
  /// Light text is drawn a little heavier, so emission needs the colours of the next layout.
  void set_glyph_inks(Color text_color, std::span<const Span> spans = {});
  void glyphs_in_band(const Layout& layout, const Emission& emission,
                      std::vector<GlyphQuad>& quads);
  /// The same quads, remembering each glyph's placement for the following frames.
  void glyphs_in_band_cached(const LayoutRef& layout, const Emission& emission,
                             std::vector<GlyphQuad>& quads);
  /// What makes those quads. With it they can be handed to a sink one by one, without a list.
  GlyphEmitter& glyph_emitter();
  void glyphs_for_layout(const Layout& layout, Point origin, std::vector<GlyphQuad>& quads,
                         float scale = 1);
  /// The glyphs of the one grapheme that starts at byte `start`.
  void glyphs_in(const RunLayout& run, std::size_t start, Point origin,
                 std::vector<GlyphQuad>& quads, Vec2 snap_offset = {});
  /// Nothing for an icon that is blank at this pixel size, or finds no room.
  std::optional<GlyphQuad> icon_quad(const Icon& icon, std::uint32_t size, Point position);
  /// The image of a quad of this frame whose `image` is not 0.
  const Pixels& color_image(std::uint32_t image) const;

  SmoothingOptions smoothing() const;
  void set_smoothing(SmoothingOptions options);

  Atlas& atlas();
  const Atlas& atlas() const;
  CacheStats cache_stats() const;

 private:
  struct Parts;

  std::unique_ptr<Parts> parts_;
};

}  // namespace weft::text
