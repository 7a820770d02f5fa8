/*
 * Flattens a laid-out run into two arrays, so that a grapheme's position and glyphs can be found
 * by its byte index. `stops_` is in text order and `glyphs_` is indexed through it, each stop's
 * glyphs ending where the next stop's begin.
 */
#include "weft/text/run.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/text/hash.h"

namespace weft::text {

Run::Run(std::string_view text)
    : text_(std::make_shared<const std::string>(text)), hash_(run_hash(text)) {}

// A run has no pills, so its clusters are its graphemes and its glyphs are in their order.
RunLayout::RunLayout(LayoutRef layout) : layout_(std::move(layout)) {
  // Goes one past the last cluster to add the stop for the end.
  for (std::uint32_t index = 0; index <= layout_->cluster_count(); ++index) {
    const Cluster cluster = layout_->cluster(index);
    stops_.push_back({cluster.text_start, 0, cluster.first_glyph});
  }
  // The small allowance keeps 20.0004 at 20, while 20.3 becomes 21.
  stops_.back().x = std::max(0.0f, std::ceil(layout_->width() - 0.001f));

  glyphs_.resize(layout_->glyph_count());
  for (const Line& line : layout_->lines()) {
    for (const LineItem& item : layout_->items(line)) {
      layout_->for_each_cluster(item, [&](std::uint32_t cluster, float left, float) {
        stops_[cluster].x = std::round(left * 64) / 64;
        std::uint32_t next = stops_[cluster].first_glyph;
        for (const ShapedGlyph& glyph : layout_->glyphs_of(cluster)) {
          // Keeps a pointer into the layout, which `layout_` holds alive. Here x is not rounded to
          // 1/64 as the stop's is.
          glyphs_[next++] = {&layout_->run(item), glyph.id, left + glyph.x, line.baseline, glyph.y};
        }
      });
    }
  }
}

// A binary search, as stops ascend by index. It gives null inside a grapheme and at the end stop,
// so `glyphs_at` can always read the stop after the one found.
const RunLayout::Stop* RunLayout::grapheme_at(std::size_t index) const {
  const auto end = stops_.end() - 1;
  const auto stop = std::ranges::lower_bound(stops_.begin(), end, index, {}, &Stop::index);
  return stop != end && stop->index == index ? &*stop : nullptr;
}

std::optional<float> RunLayout::x(std::size_t index) const {
  const Stop* stop = grapheme_at(index);
  return stop ? std::optional(stop->x) : std::nullopt;
}

std::span<const RunLayout::Glyph> RunLayout::glyphs_at(std::size_t index) const {
  const Stop* stop = grapheme_at(index);
  if (stop == nullptr) return {};
  return {glyphs_.data() + stop[0].first_glyph, glyphs_.data() + stop[1].first_glyph};
}

}  // namespace weft::text
