#include "weft/text/paragraph/paragraph_cache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "weft/text/hash.h"
#include "weft/text/paragraph/line_breaker.h"
#include "weft/text/paragraph/shaper.h"

namespace weft::text {
namespace {

constexpr std::size_t kShortestSplitText = 2048;

struct Paragraph {
  const ShapedText* shaped;
  /// Its own lines, when the whole text is broken paragraph by paragraph.
  const Layout* lines;
  std::uint32_t text_start;
  /// How many of the whole text's spans end before it.
  Ink spans_before;
};

bool is_worth_splitting(const LayoutRequest& request) {
  const std::size_t size = request.text.size();
  return size >= kShortestSplitText && size < std::numeric_limits<std::int32_t>::max() &&
         request.pills.empty() && request.text.contains('\n');
}

bool is_bounded(const LayoutRequest& request) {
  return request.max_width && *request.max_width < std::numeric_limits<float>::max();
}

/// Unbounded text is aligned against its widest line, unless it starts at the left; where it
/// starts at the start, only its right-to-left lines are.
bool aligns_to_widest(const LayoutRequest& request) {
  return !is_bounded(request) && request.align != Align::Left;
}

bool aligns_to_others(const LayoutRequest& request) {
  return aligns_to_widest(request) && request.align != Align::Start &&
         request.align != Align::Justify;
}

bool aligns_to_others(const LayoutRequest& request, const Layout& lines) {
  return aligns_to_widest(request) && std::ranges::any_of(lines.lines(), &Line::rtl);
}

/// An indent anywhere makes the width matter to more than the breaks.
bool is_indented(const LayoutRequest& request) {
  return std::ranges::any_of(request.blocks,
                             [&](Block block) { return block.indent_pt(request.style.size) != 0; });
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

std::shared_ptr<const ShapedText> joined(std::span<const Paragraph> paragraphs,
                                         const LayoutRequest& request) {
  std::size_t clusters = 0, glyphs = 0, runs = 0;
  for (const Paragraph& paragraph : paragraphs) {
    clusters += paragraph.shaped->cluster_count();
    glyphs += paragraph.shaped->glyphs.size();
    runs += paragraph.shaped->runs.size();
  }
  auto whole = std::make_shared<ShapedText>();
  whole->base_strut = paragraphs.front().shaped->base_strut;
  whole->break_anywhere = request.break_anywhere;
  whole->clusters.reserve(clusters + 1);
  whole->glyphs.reserve(glyphs);
  whole->runs.reserve(runs);
  for (const Paragraph& paragraph : paragraphs) append(*whole, paragraph);
  whole->clusters.push_back(
      {static_cast<std::uint32_t>(request.text.size()), static_cast<std::uint32_t>(glyphs)});
  return whole;
}

bool is_open(const RewrapRange& range) {
  return range.fits != std::numeric_limits<double>::infinity();
}

/// Stacks the paragraphs' lines as breaking the whole text would have: a paragraph that ends in a
/// line feed leaves out the empty line that would follow it alone, and a line's top is rounded
/// from the height above it, fraction and all.
class LineJoiner {
 public:
  LineJoiner(std::shared_ptr<const ShapedText> whole, bool rewraps)
      : whole_(std::move(whole)), rewrap_open_(rewraps) {}

  void reserve(std::span<const Paragraph> paragraphs) {
    std::size_t lines = 0, items = 0;
    for (const Paragraph& paragraph : paragraphs) {
      lines += paragraph.lines->lines().size();
      items += paragraph.lines->lines().back().end_item;
    }
    lines_.reserve(lines);
    items_.reserve(items);
  }

  void append(const Paragraph& paragraph, bool last) {
    const Layout& own = *paragraph.lines;
    const ShapedText& part = own.shaped();
    std::span<const Line> lines = own.lines();
    if (!last && lines.size() > 1 && lines.back().first_cluster == part.cluster_count()) {
      lines = lines.first(lines.size() - 1);
    }
    const auto item_shift = static_cast<std::uint32_t>(items_.size());
    for (const Line& line : lines) {
      Line& moved = lines_.emplace_back(line);
      moved.text_start += paragraph.text_start;
      moved.text_end += paragraph.text_start;
      moved.first_cluster += cluster_shift_;
      moved.end_cluster += cluster_shift_;
      moved.first_item += item_shift;
      moved.end_item += item_shift;
      moved.top = static_cast<float>(std::round(height_));
      height_ += static_cast<double>(line.line_height);
      moved.bottom = static_cast<float>(std::round(height_));
      moved.baseline = moved.top + (line.baseline - line.top);
      for (const LineItem& item : own.items(line)) {
        LineItem& copy = items_.emplace_back(item);
        copy.run =
            &whole_->runs[run_shift_ + static_cast<std::size_t>(item.run - part.runs.data())];
        copy.first_cluster += cluster_shift_;
        copy.end_cluster += cluster_shift_;
        copy.text_start += paragraph.text_start;
        copy.text_end += paragraph.text_start;
      }
    }
    width_ = std::max(width_, own.width());
    const RewrapRange& range = own.rewrap();
    rewrap_open_ = rewrap_open_ && is_open(range);
    rewrap_.fits = std::max(rewrap_.fits, range.fits);
    rewrap_.wraps = std::min(rewrap_.wraps, range.wraps);
    rewrap_.unwrapped = std::max(rewrap_.unwrapped, range.unwrapped);
    cluster_shift_ += part.cluster_count();
    run_shift_ += part.runs.size();
  }

  LayoutRef finish() && {
    return std::make_shared<const Layout>(std::move(whole_), std::move(lines_), std::move(items_),
                                          width_, static_cast<float>(height_),
                                          rewrap_open_ ? rewrap_ : RewrapRange{});
  }

 private:
  std::shared_ptr<const ShapedText> whole_;
  std::vector<Line> lines_;
  std::vector<LineItem> items_;
  std::uint32_t cluster_shift_ = 0;
  std::size_t run_shift_ = 0;
  double height_ = 0;
  float width_ = 0;
  bool rewrap_open_;
  RewrapRange rewrap_{.fits = -std::numeric_limits<double>::infinity(),
                      .wraps = std::numeric_limits<double>::infinity()};
};

/// What decides a paragraph's lines beside its content.
std::uint64_t breaking_key(const LayoutRequest& request) {
  const Block block = request.blocks.empty() ? Block{} : request.blocks.front();
  return KeyMixer()
      .add_optional(is_bounded(request) ? request.max_width : std::nullopt)
      .add(std::to_underlying(request.align))
      .add(std::to_underlying(block.kind))
      .add(block.is_list() ? block.level : 0)
      .key();
}

}  // namespace

LayoutRef ParagraphCache::lay_out(Shaper& shaper, const LayoutRequest& request) {
  if (!is_worth_splitting(request)) return break_lines(shaper.shape(request), request);

  auto earlier = std::exchange(paragraphs_, {});
  std::vector<Paragraph> paragraphs;
  std::vector<Span> spans;
  Ink spans_before = 0;
  bool by_paragraph = !aligns_to_others(request);
  for (std::uint32_t start = 0, end = 0; start < request.text.size(); start = end) {
    end = static_cast<std::uint32_t>(
        std::min(request.text.find('\n', start), request.text.size() - 1) + 1);
    while (spans_before < request.spans.size() && request.spans[spans_before].end <= start) {
      ++spans_before;
    }
    copy_spans(request.spans.subspan(spans_before), start, end, spans);
    const std::size_t index = paragraphs.size();
    const LayoutRequest own{
        .text = request.text.substr(start, end - start),
        .style = request.style,
        .scale = request.scale,
        .spans = spans,
        .blocks = index < request.blocks.size() ? request.blocks.subspan(index, 1)
                                                : std::span<const Block>(),
        .max_width = request.max_width,
        .align = request.align,
        .break_anywhere = request.break_anywhere,
    };

    const std::uint64_t key = content_key(own);
    paragraphs_.insert(earlier.extract(key));
    Kept& kept = paragraphs_[key];
    if (!kept.shaped) kept.shaped = shaper.shape(own);
    if (by_paragraph) {
      const std::uint64_t breaking = breaking_key(own);
      if (!kept.lines || kept.breaking != breaking) {
        kept.lines = break_lines(kept.shaped, own);
        kept.breaking = breaking;
      }
      by_paragraph = !aligns_to_others(request, *kept.lines);
    }
    paragraphs.push_back({kept.shaped.get(), kept.lines.get(), start, spans_before});
  }

  auto whole = joined(paragraphs, request);
  if (!by_paragraph) return break_lines(std::move(whole), request);
  LineJoiner joiner(std::move(whole), !is_indented(request));
  joiner.reserve(paragraphs);
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    joiner.append(paragraphs[i], i + 1 == paragraphs.size());
  }
  return std::move(joiner).finish();
}

}  // namespace weft::text
