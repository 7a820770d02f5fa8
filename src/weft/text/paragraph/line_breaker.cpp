#include "weft/text/paragraph/line_breaker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace weft::text {
namespace {

/// A width that was measured, turned into points and back must still fit its text.
constexpr float kFitTolerance = 1.0f / 64;

/// What a line's content is measured against.
double tolerant(float room) {
  return static_cast<double>(room + kFitTolerance);
}

/// Whether the request's width decides nothing but where its lines break, once they are all
/// left to right.
bool rewraps(const LayoutRequest& request) {
  return request.max_width && std::isfinite(*request.max_width) && request.align == Align::Start &&
         std::ranges::none_of(
             request.blocks, [&](Block block) { return block.indent_pt(request.style.size) != 0; });
}

bool is_blank(const Cluster& cluster) {
  return cluster.kind == Cluster::Kind::Space || cluster.is_hard_break();
}

/// Reverses every stretch of items at or above each level, from the highest down (UAX #9, L2).
void reorder_visually(std::span<LineItem> items) {
  if (items.empty()) return;
  for (int level = std::ranges::max(items, {}, &LineItem::level).level; level > 0; --level) {
    const auto embedded = [level](const LineItem& item) { return item.level >= level; };
    for (auto end = items.begin(); end != items.end();) {
      const auto first = std::find_if(end, items.end(), embedded);
      end = std::find_if_not(first, items.end(), embedded);
      std::reverse(first, end);
    }
  }
}

/// The state of breaking one text.
class LineBreaker {
 public:
  LineBreaker(const ShapedText& text, const LayoutRequest& request)
      : text_(text), request_(request), run_(text.runs.begin()) {}

  void fill_lines() {
    std::uint32_t first = 0;
    do {
      const std::uint32_t end = line_end(first, room_in(indent()));
      append_line(first, end);
      first = end;
    } while (first < text_.cluster_count() || lines_.back().hard_break);
  }

  void align_lines() {
    paragraph_ = 0;
    for (Line& line : lines_) {
      align(line, request_.max_width.value_or(width_) - indent().total());
      leave(line);
    }
  }

  LayoutRef finish(std::shared_ptr<const ShapedText> shaped) && {
    return std::make_shared<const Layout>(std::move(shaped), std::move(lines_), std::move(items_),
                                          width_, static_cast<float>(height_), rewrap());
  }

 private:
  struct Indent {
    float left = 0;
    float right = 0;

    float total() const { return left + right; }
  };

  Indent indent() const {
    if (paragraph_ >= request_.blocks.size()) return {};
    const Block block = request_.blocks[paragraph_];
    const float pixels = std::round(block.indent_pt(request_.style.size) * request_.scale);
    return {pixels, block.kind == BlockKind::Code ? pixels : 0};
  }

  float room_in(Indent indent) const {
    if (!request_.max_width) return std::numeric_limits<float>::infinity();
    return std::max(*request_.max_width - indent.total(), 1.0f);
  }

  void leave(const Line& line) {
    if (line.hard_break && text_.clusters[line.end_cluster - 1].kind == Cluster::Kind::LineFeed) {
      ++paragraph_;
    }
  }

  /// Another width breaks the same way if each test of a stretch against the room comes out as it
  /// did, and the width shows in nothing else: not in the alignment, an indent or a line that
  /// ends without wrapping and is wider than the room.
  RewrapRange rewrap() const {
    if (!rewraps(request_) || std::ranges::any_of(lines_, &Line::rtl)) return {};
    if (room_in({}) < rewrap_.unwrapped) return {};
    return rewrap_;
  }

  /// Takes the last opportunity of the best kind that fits, or else the first after the overflow.
  std::uint32_t line_end(std::uint32_t first, float room) {
    const auto weakest =
        text_.break_anywhere ? Cluster::Break::Emergency : Cluster::Break::InsidePill;
    auto best = weakest;
    std::uint32_t opportunity = first;
    double filled = 0;
    for (std::uint32_t i = first; i < text_.cluster_count(); ++i) {
      const Cluster& cluster = text_.clusters[i];
      if (cluster.is_hard_break()) return i + 1;
      filled += static_cast<double>(cluster.advance);
      if (cluster.kind == Cluster::Kind::Space) continue;  // Spaces hang over the edge.
      if (i > first && cluster.break_before >= best) {
        best = cluster.break_before;
        opportunity = i;
      }
      if (opportunity > first) {
        if (filled > tolerant(room)) {
          rewrap_.wraps = std::min(rewrap_.wraps, filled);
          return opportunity;
        }
        rewrap_.fits = std::max(rewrap_.fits, filled);
      }
    }
    return text_.cluster_count();
  }

  float advance_of(std::uint32_t first, std::uint32_t end) const {
    double sum = 0;
    for (; first < end; ++first) sum += static_cast<double>(text_.clusters[first].advance);
    return static_cast<float>(sum);
  }

  std::uint32_t content_end(const Line& line) const {
    std::uint32_t end = line.end_cluster;
    while (end > line.first_cluster && is_blank(text_.clusters[end - 1])) --end;
    return end;
  }

  void append_line(std::uint32_t first, std::uint32_t end) {
    Line line{.text_start = text_.clusters[first].text_start,
              .text_end = text_.clusters[end].text_start,
              .first_cluster = first,
              .end_cluster = end,
              .first_item = static_cast<std::uint32_t>(items_.size()),
              .inline_start = indent().left,
              .hard_break = end > first && text_.clusters[end - 1].is_hard_break()};
    append_items(line);
    line.advance = advance_of(first, end);
    line.trailing_whitespace = advance_of(content_end(line), end);
    stack(line);
    width_ = std::max(width_, indent().total() + extent(line, room_in(indent())));
    if (!is_soft_wrapped(line)) rewrap_.unwrapped = std::max(rewrap_.unwrapped, line.advance);
    lines_.push_back(line);
    leave(line);
  }

  void append_items(Line& line) {
    const std::uint32_t blank_from = content_end(line);
    for (std::uint32_t first = line.first_cluster; first < line.end_cluster;) {
      while (run_->end_cluster <= first) ++run_;
      std::uint32_t end = std::min(run_->end_cluster, line.end_cluster);
      // Trailing white space goes the paragraph's way, whatever it follows (UAX #9, L1).
      if (first < blank_from && run_->level != run_->paragraph_level) {
        end = std::min(end, blank_from);
      }
      items_.push_back({.run = static_cast<std::uint32_t>(run_ - text_.runs.begin()),
                        .first_cluster = first,
                        .end_cluster = end,
                        .text_start = text_.clusters[first].text_start,
                        .text_end = text_.clusters[end].text_start,
                        .advance = advance_of(first, end),
                        .level = first < blank_from ? run_->level : run_->paragraph_level});
      line.rtl = run_->paragraph_level % 2 == 1;
      first = end;
    }
    line.end_item = static_cast<std::uint32_t>(items_.size());
    reorder_visually(items_of(line));
  }

  std::span<LineItem> items_of(const Line& line) {
    return {items_.data() + line.first_item, items_.data() + line.end_item};
  }

  /// Puts the line below the others, with its text in the middle of its height.
  void stack(Line& line) {
    Strut strut;
    for (const LineItem& item : items_of(line)) {
      const ShapedRun& run = text_.runs[item.run];
      line.ascent = std::max(line.ascent, run.metrics.ascent);
      line.descent = std::max(line.descent, run.metrics.descent);
      // The tallest style decides, and among equals the text's own.
      const bool own_style = run.ink == 0 && run.strut.line_height == strut.line_height;
      if (run.strut.line_height > strut.line_height || own_style) strut = run.strut;
    }
    if (line.first_item == line.end_item) {
      strut = text_.base_strut;
      line.ascent = strut.ascent;
      line.descent = strut.descent;
    }
    line.line_height = strut.line_height;
    line.top = static_cast<float>(std::round(height_));
    height_ += static_cast<double>(strut.line_height);
    line.bottom = static_cast<float>(std::round(height_));
    line.baseline = line.top + std::round((strut.line_height + strut.ascent - strut.descent) / 2);
  }

  bool is_soft_wrapped(const Line& line) const {
    return !line.hard_break && line.end_cluster < text_.cluster_count();
  }

  /// The width that a line takes up. Spaces that were typed at its end count as far as they fit.
  float extent(const Line& line, float room) const {
    if (is_soft_wrapped(line)) return line.filled_width();
    return std::max(line.filled_width(), std::min(line.advance, room));
  }

  /// The share of the free room that goes to the left of the line.
  float left_share(const Line& line) const {
    switch (request_.align) {
      case Align::Left: return 0;
      case Align::Center: return 0.5f;
      case Align::Right: return 1;
      case Align::End: return line.rtl ? 0 : 1;
      case Align::Start:
      case Align::Justify: break;
    }
    return line.rtl ? 1 : 0;
  }

  void align(Line& line, float room) {
    if (request_.align == Align::Justify && is_soft_wrapped(line)) justify(line, room);
    const float taken = extent(line, room);
    const float hanging_left = line.rtl ? line.advance - taken : 0;
    line.offset = std::max(room - taken, 0.0f) * left_share(line) - hanging_left;
    double x = line.start_x();
    for (LineItem& item : items_of(line)) {
      item.x = static_cast<float>(x);
      x += static_cast<double>(item.advance);
    }
  }

  float spaces_in(std::uint32_t first, std::uint32_t end) const {
    return static_cast<float>(std::ranges::count(&text_.clusters[first], &text_.clusters[end],
                                                 Cluster::Kind::Space, &Cluster::kind));
  }

  /// Spreads the free room over the spaces. The hanging ones grow too, beyond the edge.
  void justify(Line& line, float room) {
    const std::uint32_t blank_from = content_end(line);
    const float spaces = spaces_in(line.first_cluster, blank_from);
    if (spaces == 0 || room <= line.filled_width()) return;
    const float stretch = (room - line.filled_width()) / spaces;
    for (LineItem& item : items_of(line)) {
      item.space_stretch = stretch;
      item.advance += stretch * spaces_in(item.first_cluster, item.end_cluster);
    }
    line.trailing_whitespace += stretch * spaces_in(blank_from, line.end_cluster);
    line.advance = room + line.trailing_whitespace;
  }

  const ShapedText& text_;
  const LayoutRequest& request_;
  std::vector<ShapedRun>::const_iterator run_;
  std::size_t paragraph_ = 0;
  std::vector<Line> lines_;
  std::vector<LineItem> items_;
  float width_ = 0;
  double height_ = 0;
  RewrapRange rewrap_{.fits = -std::numeric_limits<double>::infinity(),
                      .wraps = std::numeric_limits<double>::infinity()};
};

}  // namespace

LayoutRef break_lines(std::shared_ptr<const ShapedText> shaped, const LayoutRequest& request) {
  // An unbounded width is no width: there would be nothing to align against.
  LayoutRequest bounded = request;
  if (!(request.max_width < std::numeric_limits<float>::max())) bounded.max_width.reset();

  LineBreaker breaker(*shaped, bounded);
  breaker.fill_lines();
  breaker.align_lines();
  return std::move(breaker).finish(std::move(shaped));
}

bool breaks_alike(const Layout& layout, const LayoutRequest& request) {
  if (!rewraps(request)) return false;
  const RewrapRange& range = layout.rewrap();
  const float room = std::max(*request.max_width, 1.0f);
  return room >= range.unwrapped && tolerant(room) >= range.fits && tolerant(room) < range.wraps;
}

}  // namespace weft::text
