/*
 * Answers questions about a broken text in one of two forms. A plain layout owns its lines and
 * items and reads one shaping; a stacked one holds a `LayoutStack` of paragraph layouts and leaves
 * `shaped_` null, so the accessors branch on `stack_`. In the stacked form a whole-text index is
 * looked up with `find`, made local by subtracting the paragraph's start, and the result is
 * shifted back. Lines and items passed in must therefore come from this same layout, with their
 * whole-text indices.
 */
#include "weft/text/layout.h"

#include <cmath>
#include <utility>

#include "weft/text/layout_stack.h"

namespace weft::text {

Layout::Layout(std::shared_ptr<const ShapedText> shaped, std::vector<Line> lines,
               std::vector<LineItem> items, float width, float height, RewrapRange rewrap)
    : shaped_(std::move(shaped)),
      lines_(std::move(lines)),
      items_(std::move(items)),
      width_(width),
      height_(height),
      rewrap_(rewrap) {}

Layout::Layout(std::shared_ptr<const LayoutStack> stack, float width, float height,
               RewrapRange rewrap)
    : stack_(std::move(stack)), width_(width), height_(height), rewrap_(rewrap) {}

Layout::~Layout() = default;

std::uint32_t Layout::text_length() const {
  return stack_ ? stack_->total().text : shaped_->text_length();
}

std::size_t Layout::line_count() const {
  return stack_ ? stack_->line_count() : lines_.size();
}

// The paragraph's own line is copied and its ranges are moved by what precedes the paragraph.
// `index` must be below `line_count()`.
Line Layout::line(std::size_t index) const {
  if (!stack_) return lines_[index];
  const StackPlace place = stack_->find(&StackExtent::lines, static_cast<std::uint32_t>(index));
  const StackExtent& at = place.at;
  const std::size_t own = index - at.lines;
  Line line = place.paragraph->own->lines_[own];
  line.text_start += at.text;
  line.text_end += at.text;
  line.first_cluster += at.clusters;
  line.end_cluster += at.clusters;
  line.first_item += at.items;
  line.end_item += at.items;
  // Taken before `top` is overwritten, so that the baseline keeps its distance from the top of the
  // line.
  const float baseline = line.baseline - line.top;
  // Both edges are rounded from the unrounded sums, so neighbouring lines of a paragraph meet
  // without a gap. With a height of 100.4 and tops 0, 18.3 and 36.6, the edges fall at 100, 119
  // and 137.
  line.top = static_cast<float>(std::round(at.height + place.paragraph->tops[own]));
  line.bottom = static_cast<float>(std::round(at.height + place.paragraph->tops[own + 1]));
  line.baseline = line.top + baseline;
  return line;
}

Layout::Items Layout::items(const Line& line) const {
  if (!stack_) {
    return {{items_.data() + line.first_item, items_.data() + line.end_item}, {}};
  }
  // The first item of an empty line is really that of a later line, perhaps in another paragraph
  // or past the last item, so it must not be looked up.
  if (line.first_item == line.end_item) return {{}, {}};
  const StackPlace place = stack_->find(&StackExtent::items, line.first_item);
  const std::vector<LineItem>& own = place.paragraph->own->items_;
  const std::uint32_t first = line.first_item - place.at.items;
  // The span shows the paragraph's items unshifted; the shift beside it is applied as each one is
  // read.
  return {{own.data() + first, own.data() + first + (line.end_item - line.first_item)},
          {.text = place.at.text, .clusters = place.at.clusters, .runs = place.at.runs}};
}

const ShapedRun& Layout::run(const LineItem& item) const {
  if (!stack_) return shaped_->runs[item.run];
  const StackPlace place = stack_->find(&StackExtent::runs, item.run);
  return place.paragraph->own->shaped_->runs[item.run - place.at.runs];
}

Ink Layout::ink(const LineItem& item) const {
  if (!stack_) return shaped_->runs[item.run].ink;
  const StackPlace place = stack_->find(&StackExtent::runs, item.run);
  const Ink own = place.paragraph->own->shaped_->runs[item.run - place.at.runs].ink;
  // Ink 0 is the text's own colour in every paragraph and stays 0. Others move past the spans of
  // earlier paragraphs: ink 2 after 5 spans becomes 7.
  return own == 0 ? 0 : own + place.at.spans;
}

// One lookup serves a whole item: `for_each_cluster` and `for_each_glyph` subtract `first_cluster`
// to index the shaping directly. A plain layout leaves the starts at zero.
Layout::Shaping Layout::shaping(const LineItem& item) const {
  if (!stack_) return {.text = shaped_.get()};
  const StackPlace place = stack_->find(&StackExtent::runs, item.run);
  return {.text = place.paragraph->own->shaped_.get(),
          .text_start = place.at.text,
          .first_cluster = place.at.clusters,
          .first_glyph = place.at.glyphs};
}

std::size_t Layout::line_at(float y) const {
  const Lines all = lines();
  const auto line = std::ranges::upper_bound(all.begin(), all.end() - 1, y, {}, &Line::bottom);
  return static_cast<std::size_t>(line - all.begin());
}

std::size_t Layout::line_of_cluster(std::uint32_t cluster) const {
  const Lines all = lines();
  const auto line =
      std::ranges::upper_bound(all.begin(), all.end() - 1, cluster, {}, &Line::end_cluster);
  return static_cast<std::size_t>(line - all.begin());
}

std::uint32_t Layout::cluster_count() const {
  return stack_ ? stack_->total().clusters : shaped_->cluster_count();
}

Cluster Layout::cluster(std::uint32_t index) const {
  if (!stack_) return shaped_->clusters[index];
  const StackExtent& total = stack_->total();
  // The end marker lies in no paragraph, so it is made here from the totals. Its glyph position
  // lets the last cluster's glyphs be counted by subtraction.
  if (index >= total.clusters) return {.text_start = total.text, .first_glyph = total.glyphs};
  const StackPlace place = stack_->find(&StackExtent::clusters, index);
  Cluster cluster = place.paragraph->own->shaped_->clusters[index - place.at.clusters];
  cluster.text_start += place.at.text;
  cluster.first_glyph += place.at.glyphs;
  // A paragraph shaped alone begins the text; in the whole text a line may break before it.
  if (index == place.at.clusters && index > 0) cluster.break_before = Cluster::Break::Allowed;
  return cluster;
}

std::uint32_t Layout::cluster_at(std::size_t byte) const {
  if (!stack_) {
    const auto& clusters = shaped_->clusters;
    // The search finds the first cluster that starts after the byte, and the one before it holds
    // the byte. With starts 0, 3 and 5, byte 4 finds index 2 and gives cluster 1.
    const auto after = std::ranges::upper_bound(clusters, byte, {}, &Cluster::text_start);
    return static_cast<std::uint32_t>(after - clusters.begin()) - 1;
  }
  const StackExtent& total = stack_->total();
  // No paragraph holds a byte at or past the end, so this must come before the lookup.
  if (byte >= total.text) return total.clusters;
  const StackPlace place = stack_->find(&StackExtent::text, static_cast<std::uint32_t>(byte));
  const auto& clusters = place.paragraph->own->shaped_->clusters;
  const auto after =
      std::ranges::upper_bound(clusters, byte - place.at.text, {}, &Cluster::text_start);
  return static_cast<std::uint32_t>(after - clusters.begin()) - 1 + place.at.clusters;
}

std::span<const ShapedGlyph> Layout::glyphs_of(std::uint32_t cluster) const {
  if (!stack_) return shaped_->glyphs_of(cluster);
  if (cluster >= stack_->total().clusters) return {};
  const StackPlace place = stack_->find(&StackExtent::clusters, cluster);
  return place.paragraph->own->shaped_->glyphs_of(cluster - place.at.clusters);
}

std::uint32_t Layout::glyph_count() const {
  return stack_ ? stack_->total().glyphs : static_cast<std::uint32_t>(shaped_->glyphs.size());
}

std::uint32_t Layout::run_count() const {
  return stack_ ? stack_->total().runs : static_cast<std::uint32_t>(shaped_->runs.size());
}

std::uint32_t Layout::glyph_count(const Line& line) const {
  if (!stack_) {
    return shaped_->clusters[line.end_cluster].first_glyph -
           shaped_->clusters[line.first_cluster].first_glyph;
  }
  // An empty line's first cluster may belong to the next paragraph or be the end marker, so it is
  // not looked up.
  if (line.first_cluster == line.end_cluster) return 0;
  const StackPlace place = stack_->find(&StackExtent::clusters, line.first_cluster);
  const auto& clusters = place.paragraph->own->shaped_->clusters;
  // The end is read through the paragraph of the first cluster. On a paragraph's last line a
  // lookup of its own would land in the next paragraph, while here it reaches this paragraph's end
  // marker.
  return clusters[line.end_cluster - place.at.clusters].first_glyph -
         clusters[line.first_cluster - place.at.clusters].first_glyph;
}

VerticalReach Layout::reach(const Line& line, std::size_t start, std::size_t end) const {
  VerticalReach reach;
  for (const LineItem& item : items(line)) {
    if (!item.overlaps(start, end)) continue;
    const FontMetrics& metrics = run(item).metrics;
    reach.ascent = std::max(reach.ascent, metrics.ascent);
    // The magnitude is taken, so the sign of a font's descent does not matter.
    reach.descent = std::max(reach.descent, std::abs(metrics.descent));
  }
  return reach;
}

float stream_height_lag(const Layout& layout, float width_px, float scale) {
  const Line last = layout.lines().back();
  const float hidden_share = layout.line_count() == 1 ? 0.52f : 0.82f;
  const float filled = std::clamp(last.filled_width() / std::max(width_px, 1.0f), 0.0f, 1.0f);
  return std::round(hidden_share * (last.line_height / scale) * (1 - filled) * 64) / 64;
}

}  // namespace weft::text
