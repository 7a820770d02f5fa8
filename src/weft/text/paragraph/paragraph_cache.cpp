#include "weft/text/paragraph/paragraph_cache.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "weft/text/hash.h"
#include "weft/text/paragraph/shaper.h"

namespace weft::text {
namespace {

constexpr std::size_t kShortestSplitText = 2048;

struct Paragraph {
  const ShapedText* shaped;
  std::uint32_t text_start;
  /// How many of the whole text's spans end before it.
  Ink spans_before;
};

bool is_worth_splitting(const LayoutRequest& request) {
  const std::size_t size = request.text.size();
  return size >= kShortestSplitText && size < std::numeric_limits<std::int32_t>::max() &&
         request.pills.empty() && request.text.contains('\n');
}

/// The leading `spans` that begin before `end`, cut to the range and measured from its start.
void copy_spans(std::span<const Span> spans, std::uint32_t start, std::uint32_t end,
                std::vector<Span>& copies) {
  copies.clear();
  for (const Span& span : spans) {
    if (span.start >= end) break;
    Span& copy = copies.emplace_back(span);
    copy.start = std::max(span.start, start) - start;
    copy.end = std::clamp(span.end, start, end) - start;
  }
}

void append(ShapedText& whole, const Paragraph& paragraph) {
  const ShapedText& part = *paragraph.shaped;
  const auto first_cluster = static_cast<std::uint32_t>(whole.clusters.size());
  const auto first_glyph = static_cast<std::uint32_t>(whole.glyphs.size());

  whole.glyphs.insert(whole.glyphs.end(), part.glyphs.begin(), part.glyphs.end());
  whole.clusters.insert(whole.clusters.end(), part.clusters.begin(), part.clusters.end() - 1);
  for (Cluster& cluster : std::span(whole.clusters).subspan(first_cluster)) {
    cluster.text_start += paragraph.text_start;
    cluster.first_glyph += first_glyph;
  }
  if (first_cluster > 0) whole.clusters[first_cluster].break_before = Cluster::Break::Allowed;
  for (const ShapedRun& own : part.runs) {
    ShapedRun& run = whole.runs.emplace_back(own);
    run.first_cluster += first_cluster;
    run.end_cluster += first_cluster;
    if (run.ink != 0) run.ink += paragraph.spans_before;
  }
}

ShapedText joined(std::span<const Paragraph> paragraphs, const LayoutRequest& request) {
  std::size_t clusters = 0, glyphs = 0, runs = 0;
  for (const Paragraph& paragraph : paragraphs) {
    clusters += paragraph.shaped->cluster_count();
    glyphs += paragraph.shaped->glyphs.size();
    runs += paragraph.shaped->runs.size();
  }
  ShapedText whole;
  whole.base_strut = paragraphs.front().shaped->base_strut;
  whole.break_anywhere = request.break_anywhere;
  whole.clusters.reserve(clusters + 1);
  whole.glyphs.reserve(glyphs);
  whole.runs.reserve(runs);
  for (const Paragraph& paragraph : paragraphs) append(whole, paragraph);
  whole.clusters.push_back(
      {static_cast<std::uint32_t>(request.text.size()), static_cast<std::uint32_t>(glyphs)});
  return whole;
}

}  // namespace

std::shared_ptr<const ShapedText> ParagraphCache::shape(Shaper& shaper,
                                                        const LayoutRequest& request) {
  if (!is_worth_splitting(request)) return shaper.shape(request);

  auto earlier = std::exchange(paragraphs_, {});
  std::vector<Paragraph> paragraphs;
  std::vector<Span> spans;
  Ink spans_before = 0;
  for (std::uint32_t start = 0, end = 0; start < request.text.size(); start = end) {
    end = static_cast<std::uint32_t>(
        std::min(request.text.find('\n', start), request.text.size() - 1) + 1);
    while (spans_before < request.spans.size() && request.spans[spans_before].end <= start) {
      ++spans_before;
    }
    copy_spans(request.spans.subspan(spans_before), start, end, spans);
    const LayoutRequest own{.text = request.text.substr(start, end - start),
                            .style = request.style,
                            .scale = request.scale,
                            .spans = spans};

    const std::uint64_t key = content_key(own);
    paragraphs_.insert(earlier.extract(key));
    std::shared_ptr<const ShapedText>& shaped = paragraphs_[key];
    if (!shaped) shaped = shaper.shape(own);
    paragraphs.push_back({shaped.get(), start, spans_before});
  }
  return std::make_shared<const ShapedText>(joined(paragraphs, request));
}

}  // namespace weft::text
