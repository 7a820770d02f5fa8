/*
 * Turns segmented and itemized text into one `ShapedText`: a flat list of clusters, the glyphs
 * they hold and the runs that style them. `Shaper::shape` segments, then itemizes, then hands both
 * results to an `Assembler`, which walks the items in order, places pill boxes before them, shapes
 * them with HarfBuzz and appends what comes out. Each shaped grapheme yields exactly one cluster,
 * so its cluster is found by an offset from the item's first; tabs and runs rely on that. One
 * HarfBuzz buffer serves all items, so an item's glyphs must be used up before the next is shaped.
 */
#include "weft/text/paragraph/shaper.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <hb.h>

#include "weft/text/pill_chips.h"

namespace weft::text {
namespace {

constexpr std::uint32_t kTabColumns = 4;

/// One item after HarfBuzz, in visual order and font units. Its clusters are grapheme positions.
struct GlyphBuffer {
  // Both spans point into the HarfBuzz buffer and hold good only until it is next filled.
  std::span<const hb_glyph_info_t> infos;
  std::span<const hb_glyph_position_t> positions;
};

/// Assembles one `ShapedText`, item by item.
class Assembler {
 public:
  Assembler(const LayoutRequest& request, const Segmenter& graphemes, const Itemizer& itemizer,
            FontLibrary& fonts, hb_buffer_t* buffer)
      : request_(request),
        graphemes_(graphemes),
        itemizer_(itemizer),
        fonts_(fonts),
        buffer_(buffer),
        edges_(itemizer.pill_edges()) {}

  ShapedText run() && {
    text_.base_strut = itemizer_.styles()[0].strut;
    text_.break_anywhere = request_.break_anywhere;
    // Room for a cluster per grapheme, one per pill edge and the closing one.
    text_.clusters.reserve(graphemes_.count() + edges_.size() + 1);
    text_.glyphs.reserve(graphemes_.count());
    for (const Item& item : itemizer_.items()) {
      // Edges are taken from the front only, so they must be in order, and each must fall on an
      // item's start or the text's end. One inside an item would hold back itself and those after
      // it.
      append_boxes_before(item.first);
      append_item(item);
    }
    append_boxes_before(graphemes_.count());
    // The closing entry stands for no text. It marks where text and glyphs end, so that a
    // cluster's end can be read from the next one's start.
    text_.clusters.push_back({graphemes_[graphemes_.count()].text_start, glyph_count()});
    return std::move(text_);
  }

 private:
  std::uint32_t cluster_count() const { return static_cast<std::uint32_t>(text_.clusters.size()); }
  std::uint32_t glyph_count() const { return static_cast<std::uint32_t>(text_.glyphs.size()); }
  bool follows(Cluster::Kind kind) const {
    return !text_.clusters.empty() && text_.clusters.back().kind == kind;
  }

  void append_boxes_before(std::size_t grapheme) {
    for (; !edges_.empty() && edges_.front().grapheme == grapheme; edges_ = edges_.subspan(1)) {
      append_box(edges_.front());
    }
  }

  void append_box(const PillEdge& edge) {
    const PillMetrics metrics(request_.style.size);
    Cluster box{graphemes_[edge.grapheme].text_start, glyph_count()};
    // The count goes up for every start, since the left side of the `||` is always evaluated. A
    // pill nested in another, or right after a pill's end, gets `InsidePill`; one after plain text
    // gets `Allowed`.
    if (edge.is_start) {
      // Pills that touch move to the next line together.
      const bool joined = open_pills_++ > 0 || follows(Cluster::Kind::PillEnd);
      box.kind = Cluster::Kind::PillStart;
      box.advance = metrics.start_box_width(request_.pills[edge.pill].icon, request_.scale);
      box.break_before = joined ? Cluster::Break::InsidePill : Cluster::Break::Allowed;
    } else {
      --open_pills_;
      box.kind = Cluster::Kind::PillEnd;
      box.advance = metrics.end_box_width(request_.scale);
      box.break_before = Cluster::Break::Never;
    }
    // An end edge names the grapheme after the pill, so the levels come from the one before: an
    // end at 5 reads 4.
    const Grapheme& inside = graphemes_[edge.is_start ? edge.grapheme : edge.grapheme - 1];
    // Pushed before the box, while `cluster_count()` is still the box's own index. The run has no
    // font, which keeps `append_run` from joining text to it.
    text_.runs.push_back({.first_cluster = cluster_count(),
                          .end_cluster = cluster_count() + 1,
                          .pill = edge.pill,
                          .level = inside.level,
                          .paragraph_level = inside.paragraph_level});
    text_.clusters.push_back(box);
  }

  void append_item(const Item& item) {
    const ResolvedStyle& style = itemizer_.styles()[item.style];
    // Null when the item uses the stack's first face, whose font the style already holds. A null
    // result from the library also ends up at the primary font.
    const auto fallback =
        item.face == style.stack->faces.front()
            ? nullptr
            : fonts_.font(*item.face, style.key.attributes.weight, style.variations);
    const std::shared_ptr<const Font>& font = fallback ? fallback : style.primary_font;
    // Taken before anything is appended: grapheme `i` of the item will be cluster `first_cluster +
    // i - item.first`.
    const std::uint32_t first_cluster = cluster_count();
    // A hard break is never shaped; it becomes a cluster without glyphs or width.
    if (graphemes_[item.first].is_hard_break()) {
      append_cluster(item.first, 0);
    } else {
      append_glyphs(item, style, font->face(), shape(item, style, *font));
    }
    widen_tabs(item, style, first_cluster);
    append_runs(item, style, font, first_cluster);
  }

  GlyphBuffer shape(const Item& item, const ResolvedStyle& style, const Font& font) {
    fill_buffer(item);
    features_.clear();
    for (const FontSetting& feature : style.features) {
      features_.push_back({feature.tag, static_cast<std::uint32_t>(feature.value),
                           HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    }
    hb_shape(font.harfbuzz(), buffer_, features_.data(), static_cast<unsigned>(features_.size()));
    const std::size_t count = hb_buffer_get_length(buffer_);
    return {{hb_buffer_get_glyph_infos(buffer_, nullptr), count},
            {hb_buffer_get_glyph_positions(buffer_, nullptr), count}};
  }

  /// The whole text goes in as context, so that letters join across the item's ends.
  void fill_buffer(const Item& item) {
    const Grapheme& first = graphemes_[item.first];
    const std::u32string_view characters = graphemes_.characters();
    hb_buffer_clear_contents(buffer_);
    // Odd bidi levels run right to left.
    hb_buffer_set_direction(buffer_, first.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer_, static_cast<hb_script_t>(first.script));
    hb_buffer_add_codepoints(
        buffer_, reinterpret_cast<const hb_codepoint_t*>(characters.data()),
        static_cast<int>(characters.size()), first.first_character,
        static_cast<int>(graphemes_[item.end].first_character - first.first_character));

    // HarfBuzz numbers clusters by character; this renumbers them by grapheme, so that a
    // grapheme's glyphs share one number. Before shaping there is one entry per character in
    // logical order, so one pass does. Graphemes that start at characters 0, 1 and 3 turn 0, 1, 2,
    // 3 into 0, 1, 1, 2.
    std::uint32_t grapheme = item.first;
    for (hb_glyph_info_t& info :
         std::span(hb_buffer_get_glyph_infos(buffer_, nullptr), hb_buffer_get_length(buffer_))) {
      if (info.cluster == graphemes_[grapheme + 1].first_character) ++grapheme;
      info.cluster = grapheme;
    }
  }

  // Walks the glyphs in logical order, from the buffer's end if right to left, and cuts them into
  // groups that share graphemes.
  void append_glyphs(const Item& item, const ResolvedStyle& style, const Face& face,
                     const GlyphBuffer& shaped) {
    const bool rtl = graphemes_[item.first].level % 2 == 1;
    const std::size_t count = shaped.infos.size();
    const auto grapheme_of = [&](std::size_t logical) {
      return logical < count ? shaped.infos[rtl ? count - 1 - logical : logical].cluster : item.end;
    };
    const float pixels_per_unit = style.size_px / face.units_per_em();
    const float spacing = style.spacing_for(face);

    std::size_t glyph = 0;
    // A group ends at the next glyph's grapheme, or at the item's end. In an item of graphemes 0
    // to 2, glyphs numbered 0, 0, 2 give graphemes 0 and 1 the first two glyphs, and grapheme 2
    // the last. With no glyphs at all, the whole item is one group of zero width.
    for (std::uint32_t grapheme = item.first; grapheme < item.end;) {
      const std::size_t first_glyph = glyph;
      while (glyph < count && grapheme_of(glyph) <= grapheme) ++glyph;
      const std::uint32_t end = grapheme_of(glyph);
      const std::size_t leftmost = rtl ? count - glyph : first_glyph;
      append_group(grapheme, end, pixels_per_unit, spacing,
                   {shaped.infos.subspan(leftmost, glyph - first_glyph),
                    shaped.positions.subspan(leftmost, glyph - first_glyph)});
      grapheme = end;
    }
  }

  /// Appends graphemes that share their glyphs: nearly always one, but several for a ligature.
  void append_group(std::uint32_t first, std::uint32_t end, float pixels_per_unit, float spacing,
                    const GlyphBuffer& shaped) {
    const auto pixels = [&](hb_position_t units) {
      return static_cast<float>(units) * pixels_per_unit;
    };
    hb_position_t total = 0;
    for (const hb_glyph_position_t& position : shaped.positions) total += position.x_advance;
    // The width is split evenly, so that a caret can stand inside a ligature: 1200 units at 0.016
    // pixels over 3 graphemes are 6.4 pixels each, plus spacing. A group without width, such as a
    // lone mark, gets no spacing.
    const float share = pixels(total) / static_cast<float>(end - first) + (total ? spacing : 0);

    // Must precede the glyphs, since a cluster records the glyph count as its start. The group's
    // other clusters come after them and so hold none.
    append_cluster(first, share);
    // Right to left, the cluster that holds the glyphs is the group's rightmost.
    const bool rtl = graphemes_[first].level % 2 == 1;
    // Pen positions count from the holding cluster's left edge. With 3 graphemes of 6.4 pixels the
    // glyphs start at -12.8.
    float pen = rtl ? -share * static_cast<float>(end - first - 1) : 0;
    for (std::size_t i = 0; i < shaped.infos.size(); ++i) {
      const hb_glyph_position_t& position = shaped.positions[i];
      text_.glyphs.push_back(
          {shaped.infos[i].codepoint, pen + pixels(position.x_offset), -pixels(position.y_offset)});
      pen += pixels(position.x_advance);
    }
    for (std::uint32_t grapheme = first + 1; grapheme < end; ++grapheme) {
      append_cluster(grapheme, share);
      // A line can't break between graphemes that share glyphs, whatever `append_cluster` chose.
      text_.clusters.back().break_before = Cluster::Break::Never;
    }
  }

  void append_cluster(std::uint32_t index, float advance) {
    const Grapheme& grapheme = graphemes_[index];
    // `Emergency` is for places that offer no regular break. The pill start is tested first, so
    // that its box is never left behind at a line's end.
    auto break_before = Cluster::Break::Emergency;
    if (follows(Cluster::Kind::PillStart)) {
      break_before = Cluster::Break::Never;
    } else if (grapheme.may_break_before) {
      break_before = open_pills_ > 0 ? Cluster::Break::InsidePill : Cluster::Break::Allowed;
    }
    text_.clusters.emplace_back(grapheme.text_start, glyph_count(), advance, grapheme.kind,
                                break_before);
  }

  /// In monospace text a tab reaches the next tab stop; elsewhere it stays a space.
  void widen_tabs(const Item& item, const ResolvedStyle& style, std::uint32_t first_cluster) {
    // Columns count from zero again after a hard break and after any item that isn't monospace.
    if (!style.key.mono || graphemes_[item.first].is_hard_break()) {
      column_ = 0;
      return;
    }
    for (std::uint32_t i = item.first; i < item.end; ++i) {
      if (graphemes_[i].is_tab) {
        // At column 5 a tab spans 3 columns; at column 4, already a stop, it spans 4. The tab's
        // own advance counts as one column, so it must have been appended before.
        const std::uint32_t columns = kTabColumns - column_ % kTabColumns;
        text_.clusters[first_cluster + i - item.first].advance *= static_cast<float>(columns);
        column_ += columns;
      } else {
        column_ += static_cast<std::uint32_t>(graphemes_.characters_of(i).size());
      }
    }
  }

  /// One run for each ink of the item.
  void append_runs(const Item& item, const ResolvedStyle& style,
                   const std::shared_ptr<const Font>& font, std::uint32_t first_cluster) {
    for (std::uint32_t first = item.first, end = first; first < item.end; first = end) {
      const Ink ink = itemizer_.ink_of(first);
      while (end < item.end && itemizer_.ink_of(end) == ink) ++end;
      append_run({.first_cluster = first_cluster + first - item.first,
                  .end_cluster = first_cluster + end - item.first,
                  .font = font,
                  .font_size = style.size_px,
                  .metrics = font->metrics(style.size_px),
                  .strut = style.strut,
                  .ink = ink,
                  .level = graphemes_[first].level,
                  .paragraph_level = graphemes_[first].paragraph_level,
                  .slanted = style.key.attributes.italic && !font->face().italic()});
    }
  }

  /// Items that were apart only for shaping's sake become one run again. Equal inks mean equal
  /// styles.
  void append_run(ShapedRun run) {
    // Extending the end is enough, since runs are appended in cluster order and without gaps.
    ShapedRun* last = text_.runs.empty() ? nullptr : &text_.runs.back();
    if (last != nullptr && last->font == run.font && last->ink == run.ink &&
        last->level == run.level && last->paragraph_level == run.paragraph_level) {
      last->end_cluster = run.end_cluster;
    } else {
      text_.runs.push_back(std::move(run));
    }
  }

  const LayoutRequest& request_;
  const Segmenter& graphemes_;
  const Itemizer& itemizer_;
  FontLibrary& fonts_;
  hb_buffer_t* buffer_;
  /// Those still to be placed.
  std::span<const PillEdge> edges_;
  std::vector<hb_feature_t> features_;
  // Pills whose start box is placed and whose end box is not.
  int open_pills_ = 0;
  std::uint32_t column_ = 0;
  ShapedText text_;
};

}  // namespace

Shaper::Shaper(FontLibrary& fonts) : fonts_(fonts), itemizer_(fonts), buffer_(hb_buffer_create()) {}

Shaper::~Shaper() {
  hb_buffer_destroy(buffer_);
}

// Each step reads what the one before left in the members, so the order is fixed and calls on one
// shaper must not overlap.
std::shared_ptr<const ShapedText> Shaper::shape(const LayoutRequest& request) {
  // ICU and HarfBuzz count in 32-bit signed integers.
  segmenter_.segment(request.text.substr(0, std::numeric_limits<std::int32_t>::max()),
                     request.marks);
  itemizer_.itemize(request, segmenter_);
  return std::make_shared<const ShapedText>(
      Assembler(request, segmenter_, itemizer_, fonts_, buffer_).run());
}

}  // namespace weft::text
