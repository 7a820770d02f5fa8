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
/// Texts up to this long get a twin for their first edit, at some 60 bytes a byte.
constexpr std::size_t kLongestTwinned = 256 * 1024;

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

/// Where a paragraph's share begins in each of a whole text's arrays.
struct Offsets {
  std::uint32_t text = 0;
  std::uint32_t clusters = 0;
  std::uint32_t glyphs = 0;
  std::uint32_t runs = 0;
  std::uint32_t items = 0;
};

/// The lines that a paragraph adds to the whole text: one that ends in a line feed leaves out
/// the empty line that would follow it alone.
std::span<const Line> stacked_lines(const Layout& own, bool last) {
  std::span<const Line> lines = own.lines();
  if (!last && lines.size() > 1 && lines.back().first_cluster == own.shaped().cluster_count()) {
    return lines.first(lines.size() - 1);
  }
  return lines;
}

std::uint32_t item_count(std::span<const Line> lines) {
  std::uint32_t count = 0;
  for (const Line& line : lines) count += line.end_item - line.first_item;
  return count;
}

/// Moves a paragraph's clusters and runs, just copied into the whole text's arrays, to their
/// place there.
void shift_shaping(ShapedText& whole, const ShapedText& part, Ink spans_before, const Offsets& at) {
  for (Cluster& cluster : std::span(whole.clusters).subspan(at.clusters, part.cluster_count())) {
    cluster.text_start += at.text;
    cluster.first_glyph += at.glyphs;
  }
  if (at.clusters > 0 && part.cluster_count() > 0) {
    whole.clusters[at.clusters].break_before = Cluster::Break::Allowed;
  }
  for (ShapedRun& run : std::span(whole.runs).subspan(at.runs, part.runs.size())) {
    run.first_cluster += at.clusters;
    run.end_cluster += at.clusters;
    if (run.ink != 0) run.ink += spans_before;
  }
}

/// Writes a paragraph's clusters, glyphs and runs into the whole text's arrays, which already
/// have room for them.
void place_shaping(ShapedText& whole, const ShapedText& part, Ink spans_before, const Offsets& at) {
  std::ranges::copy(part.glyphs, whole.glyphs.begin() + at.glyphs);
  std::ranges::copy(std::span(part.clusters).first(part.cluster_count()),
                    whole.clusters.begin() + at.clusters);
  std::ranges::copy(part.runs, whole.runs.begin() + at.runs);
  shift_shaping(whole, part, spans_before, at);
}

/// The same at the end of the whole text's arrays, which end where the paragraph begins.
void append_shaping(ShapedText& whole, const ShapedText& part, Ink spans_before,
                    const Offsets& at) {
  whole.glyphs.insert(whole.glyphs.end(), part.glyphs.begin(), part.glyphs.end());
  whole.clusters.insert(whole.clusters.end(), part.clusters.begin(), part.clusters.end() - 1);
  whole.runs.insert(whole.runs.end(), part.runs.begin(), part.runs.end());
  shift_shaping(whole, part, spans_before, at);
}

/// The items of a paragraph's lines, which are one stretch of its own.
std::span<const LineItem> items_of(const Layout& own, std::span<const Line> lines) {
  const LineItem* first = own.items(lines.front()).data();
  return {first, own.items(lines.back()).data() + own.items(lines.back()).size()};
}

/// Moves the items of a paragraph, just copied into the whole text's, to their place there and
/// points them at its runs there.
void shift_items(std::span<LineItem> items, const ShapedText& whole, const ShapedRun* own_runs,
                 const Offsets& at) {
  for (LineItem& item : items) {
    item.run = &whole.runs[at.runs + static_cast<std::size_t>(item.run - own_runs)];
    item.first_cluster += at.clusters;
    item.end_cluster += at.clusters;
    item.text_start += at.text;
    item.text_end += at.text;
  }
}

/// Writes the items of a paragraph's lines into the whole text's, which have room for them.
void place_items(std::vector<LineItem>& items, const ShapedText& whole, const Layout& own,
                 std::span<const Line> lines, const Offsets& at) {
  const std::span<const LineItem> own_items = items_of(own, lines);
  std::ranges::copy(own_items, items.begin() + at.items);
  shift_items(std::span(items).subspan(at.items, own_items.size()), whole, own.shaped().runs.data(),
              at);
}

/// The same at the end of the whole text's items.
void append_items(std::vector<LineItem>& items, const ShapedText& whole, const Layout& own,
                  std::span<const Line> lines, const Offsets& at) {
  const std::span<const LineItem> own_items = items_of(own, lines);
  items.insert(items.end(), own_items.begin(), own_items.end());
  shift_items(std::span(items).subspan(at.items), whole, own.shaped().runs.data(), at);
}

/// Makes room for `count` elements in place of the `was` at `at`, moving those after them.
template <typename T>
void resize_gap(std::vector<T>& elements, std::size_t at, std::size_t was, std::size_t count) {
  const auto from = elements.begin() + static_cast<std::ptrdiff_t>(at + was);
  if (count > was) {
    const std::size_t tail = elements.size() - at - was;
    elements.resize(elements.size() + (count - was));
    const auto begin = elements.begin() + static_cast<std::ptrdiff_t>(at + was);
    std::move_backward(begin, begin + static_cast<std::ptrdiff_t>(tail), elements.end());
  } else if (count < was) {
    std::move(from, elements.end(), elements.begin() + static_cast<std::ptrdiff_t>(at + count));
    elements.resize(elements.size() - (was - count));
  }
}

/// With as much room as the original has.
template <typename T>
void copy_with_room(std::vector<T>& copy, const std::vector<T>& original) {
  copy.reserve(original.capacity());
  copy.assign(original.begin(), original.end());
}

template <typename T>
bool has_room(const std::vector<T>& elements, std::size_t was, std::size_t count) {
  return elements.size() - was + count <= elements.capacity();
}

bool is_open(const RewrapRange& range) {
  return range.fits != std::numeric_limits<double>::infinity();
}

/// Stacks the paragraphs' lines as breaking the whole text would have: a line's top is rounded
/// from the height above it, fraction and all.
class LineStacker {
 public:
  LineStacker(std::vector<Line>& lines, bool rewraps) : lines_(lines), rewrap_open_(rewraps) {
    lines_.clear();
  }

  void append(const Layout& own, std::span<const Line> lines, const Offsets& at) {
    for (const Line& line : lines) {
      Line& moved = lines_.emplace_back(line);
      moved.text_start += at.text;
      moved.text_end += at.text;
      moved.first_cluster += at.clusters;
      moved.end_cluster += at.clusters;
      moved.first_item += at.items;
      moved.end_item += at.items;
      moved.top = static_cast<float>(std::round(height_));
      height_ += static_cast<double>(line.line_height);
      moved.bottom = static_cast<float>(std::round(height_));
      moved.baseline = moved.top + (line.baseline - line.top);
    }
    width_ = std::max(width_, own.width());
    const RewrapRange& range = own.rewrap();
    rewrap_open_ = rewrap_open_ && is_open(range);
    rewrap_.fits = std::max(rewrap_.fits, range.fits);
    rewrap_.wraps = std::min(rewrap_.wraps, range.wraps);
    rewrap_.unwrapped = std::max(rewrap_.unwrapped, range.unwrapped);
  }

  float width() const { return width_; }
  float height() const { return static_cast<float>(height_); }
  RewrapRange rewrap() const { return rewrap_open_ ? rewrap_ : RewrapRange{}; }

 private:
  std::vector<Line>& lines_;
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

/// What decides a whole text's arrays beside its paragraphs; nothing where a paragraph's lines
/// also depend on its place among the blocks.
std::optional<std::uint64_t> setting_key(const LayoutRequest& request) {
  if (!request.blocks.empty()) return std::nullopt;
  return KeyMixer()
      .add(text_hash({}, {}, request.style, request.scale))
      .add(breaking_key(request))
      .add(request.break_anywhere)
      .key();
}

/// The sizes of a run of pieces.
template <typename Piece>
Offsets sum(std::span<const Piece> pieces) {
  Offsets total;
  for (const Piece& piece : pieces) {
    total.text += piece.text_length;
    total.clusters += piece.clusters;
    total.glyphs += piece.glyphs;
    total.runs += piece.runs;
    total.items += piece.items;
  }
  return total;
}

template <typename Piece>
Offsets past(Offsets at, const Piece& piece) {
  at.text += piece.text_length;
  at.clusters += piece.clusters;
  at.glyphs += piece.glyphs;
  at.runs += piece.runs;
  at.items += piece.items;
  return at;
}

/// Fills the whole text's shaping from its paragraphs, in the arrays' memory.
template <typename Piece>
void fill_shaping(ShapedText& whole, std::span<const Paragraph> paragraphs,
                  std::span<const Piece> pieces) {
  const Offsets total = sum(pieces);
  whole.clusters.clear();
  whole.glyphs.clear();
  whole.runs.clear();
  whole.clusters.reserve(total.clusters + 1);
  whole.glyphs.reserve(total.glyphs);
  whole.runs.reserve(total.runs);
  Offsets at;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    append_shaping(whole, *paragraphs[i].shaped, paragraphs[i].spans_before, at);
    at = past(at, pieces[i]);
  }
  whole.clusters.push_back({.text_start = at.text, .first_glyph = at.glyphs});
}

}  // namespace

struct ParagraphCache::Stacked {
  std::vector<Paragraph> paragraphs;
  std::vector<Piece> pieces;
};

bool ParagraphCache::Whole::is_free() const {
  // The layout holds the shaping once more.
  return layout && layout.use_count() == 1 && shaped.use_count() == 2;
}

void ParagraphCache::clear() {
  paragraphs_.clear();
  wholes_ = {};
  twin_.reset();
  layouts_held_ = false;
}

LayoutRef ParagraphCache::lay_out(Shaper& shaper, const LayoutRequest& request) {
  if (!is_worth_splitting(request)) return break_lines(shaper.shape(request), request);

  auto earlier = std::exchange(paragraphs_, {});
  paragraphs_.reserve(earlier.size());
  Stacked stacked;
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
    const std::size_t index = stacked.paragraphs.size();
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
    auto known = earlier.extract(key);
    Kept& kept = known ? paragraphs_.insert(std::move(known)).position->second : paragraphs_[key];
    if (!kept.shaped) kept.shaped = shaper.shape(own);
    if (by_paragraph) {
      const std::uint64_t breaking = breaking_key(own);
      if (!kept.lines || kept.breaking != breaking) {
        kept.lines = break_lines(kept.shaped, own);
        kept.breaking = breaking;
      }
      by_paragraph = !aligns_to_others(request, *kept.lines);
    }
    stacked.paragraphs.push_back({kept.shaped.get(), kept.lines.get(), start, spans_before});
    stacked.pieces.push_back({.key = key,
                              .text_length = end - start,
                              .spans_before = spans_before,
                              .clusters = kept.shaped->cluster_count(),
                              .glyphs = static_cast<std::uint32_t>(kept.shaped->glyphs.size()),
                              .runs = static_cast<std::uint32_t>(kept.shaped->runs.size())});
  }

  if (by_paragraph) return stack(stacked, request);
  auto whole = std::make_shared<ShapedText>();
  fill_shaping(*whole, stacked.paragraphs, std::span<const Piece>(stacked.pieces));
  whole->base_strut = stacked.paragraphs.front().shaped->base_strut;
  whole->break_anywhere = request.break_anywhere;
  return break_lines(std::move(whole), request);
}

namespace {

/// Rewrites the arrays of a text that was laid out from the paragraphs `before` for one of the
/// paragraphs `after`, where they share paragraphs at either end: only those in between are
/// written, and those after them move along. Declines, leaving the arrays alone, where that
/// would take more memory than they have.
template <typename Piece>
bool splice(ShapedText& whole, std::vector<LineItem>& items, std::span<const Piece> before,
            std::span<const Piece> after, std::span<const Paragraph> paragraphs) {
  if (before.empty() || after.empty()) return false;
  // Neither text's first or last paragraph is kept in another place, since a paragraph's
  // first cluster and last line depend on those.
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t front = 0;
  while (front + 1 < shorter && before[front].same_as(after[front]) &&
         before[front].spans_before == after[front].spans_before) {
    ++front;
  }
  std::size_t back = 0;
  const std::size_t room = shorter - std::max<std::size_t>(front, 1);
  while (back < room && before[before.size() - 1 - back].same_as(after[after.size() - 1 - back])) {
    ++back;
  }
  const auto was = sum(before.subspan(front, before.size() - back - front));
  const auto now = sum(after.subspan(front, after.size() - back - front));
  if (!has_room(whole.clusters, was.clusters, now.clusters) ||
      !has_room(whole.glyphs, was.glyphs, now.glyphs) ||
      !has_room(whole.runs, was.runs, now.runs) || !has_room(items, was.items, now.items)) {
    return false;
  }

  const Offsets at = sum(after.first(front));
  resize_gap(whole.clusters, at.clusters, was.clusters, now.clusters);
  resize_gap(whole.glyphs, at.glyphs, was.glyphs, now.glyphs);
  resize_gap(whole.runs, at.runs, was.runs, now.runs);
  resize_gap(items, at.items, was.items, now.items);

  // Everything after the gap moves by what the gap grew; unsigned sums wrap as they should.
  const std::uint32_t text_shift = now.text - was.text;
  const std::uint32_t cluster_shift = now.clusters - was.clusters;
  const std::uint32_t glyph_shift = now.glyphs - was.glyphs;
  const auto run_shift =
      static_cast<std::ptrdiff_t>(now.runs) - static_cast<std::ptrdiff_t>(was.runs);
  std::uint32_t span_shift = 0;
  if (back > 0) {
    span_shift =
        after[after.size() - back].spans_before - before[before.size() - back].spans_before;
  }
  for (Cluster& cluster : std::span(whole.clusters).subspan(at.clusters + now.clusters)) {
    cluster.text_start += text_shift;
    cluster.first_glyph += glyph_shift;
  }
  for (ShapedRun& run : std::span(whole.runs).subspan(at.runs + now.runs)) {
    run.first_cluster += cluster_shift;
    run.end_cluster += cluster_shift;
    if (run.ink != 0) run.ink += span_shift;
  }
  for (LineItem& item : std::span(items).subspan(at.items + now.items)) {
    item.run += run_shift;
    item.first_cluster += cluster_shift;
    item.end_cluster += cluster_shift;
    item.text_start += text_shift;
    item.text_end += text_shift;
  }

  Offsets place = at;
  for (std::size_t i = front; i < after.size() - back; ++i) {
    const Paragraph& paragraph = paragraphs[i];
    place_shaping(whole, *paragraph.shaped, paragraph.spans_before, place);
    place_items(items, whole, *paragraph.lines,
                stacked_lines(*paragraph.lines, i + 1 == paragraphs.size()), place);
    place = past(place, after[i]);
  }
  return true;
}

}  // namespace

LayoutRef ParagraphCache::stack(const Stacked& stacked, const LayoutRequest& request) {
  const std::span<const Paragraph> paragraphs = stacked.paragraphs;
  std::vector<Piece> pieces = stacked.pieces;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    pieces[i].items = item_count(stacked_lines(*paragraphs[i].lines, i + 1 == pieces.size()));
  }
  const std::optional<std::uint64_t> setting = setting_key(request);

  // The memory of a layout that nobody holds any more, one of the same setting if there is one.
  Whole* spare = nullptr;
  for (Whole& whole : wholes_) {
    if (whole.is_free() && (!spare || (setting && whole.setting == *setting))) spare = &whole;
  }
  ShapedText shaped;
  std::vector<Line> lines;
  std::vector<LineItem> items;
  std::vector<Piece> before;
  bool same_setting = false;
  if (spare) {
    layouts_held_ = false;
    same_setting = setting && spare->setting == *setting;
    // Both were made without const, and nobody else sees them.
    shaped = std::move(const_cast<ShapedText&>(*spare->shaped));
    const_cast<Layout&>(*spare->layout).give_up_arrays(lines, items);
    before = std::move(spare->pieces);
  } else if (twin_) {
    same_setting = setting && twin_->setting == *setting;
    shaped = std::move(twin_->shaped);
    items = std::move(twin_->items);
    before = std::move(twin_->pieces);
    twin_.reset();
  }
  const bool from_nothing = shaped.clusters.capacity() == 0;

  const std::span<const Piece> now = pieces;
  if (same_setting && splice(shaped, items, std::span<const Piece>(before), now, paragraphs)) {
    ++spliced_;
  } else {
    // With room to grow, so that the edits after this one fit in its memory too.
    const Offsets total = sum(now);
    const auto roomy = [](auto& elements, std::size_t size) {
      if (elements.capacity() < size) elements.reserve(size + size / 8);
    };
    roomy(shaped.clusters, total.clusters + 1);
    roomy(shaped.glyphs, total.glyphs);
    roomy(shaped.runs, total.runs);
    roomy(items, total.items);
    fill_shaping(shaped, paragraphs, now);
    items.clear();
    Offsets at;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      const Layout& own = *paragraphs[i].lines;
      append_items(items, shaped, own, stacked_lines(own, i + 1 == paragraphs.size()), at);
      at = past(at, pieces[i]);
    }
  }
  shaped.base_strut = paragraphs.front().shaped->base_strut;
  shaped.break_anywhere = request.break_anywhere;

  LineStacker stacker(lines, !is_indented(request));
  Offsets at;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const Layout& own = *paragraphs[i].lines;
    stacker.append(own, stacked_lines(own, i + 1 == paragraphs.size()), at);
    at = past(at, pieces[i]);
  }
  // Where whoever asks keeps its layouts, a twin would be copied for every other edit and save
  // nothing; then the first twin is the last.
  if (from_nothing && !std::exchange(layouts_held_, true) && setting &&
      request.text.size() <= kLongestTwinned) {
    twin_ = Twin{.pieces = pieces, .setting = *setting};
    copy_with_room(twin_->shaped.clusters, shaped.clusters);
    copy_with_room(twin_->shaped.glyphs, shaped.glyphs);
    copy_with_room(twin_->shaped.runs, shaped.runs);
    copy_with_room(twin_->items, items);
    // Its items point into its own runs.
    for (LineItem& item : twin_->items) {
      item.run = twin_->shaped.runs.data() + (item.run - shaped.runs.data());
    }
  }

  // New objects, whose addresses nothing has seen, over the old memory. The items point into the
  // runs' memory, which moves along with them.
  auto whole = std::make_shared<const ShapedText>(std::move(shaped));
  auto layout = std::make_shared<const Layout>(whole, std::move(lines), std::move(items),
                                               stacker.width(), stacker.height(), stacker.rewrap());
  Whole& slot = spare ? *spare : *std::ranges::min_element(wholes_, {}, &Whole::made);
  slot = {.layout = layout,
          .shaped = std::move(whole),
          .pieces = std::move(pieces),
          .setting = setting.value_or(0),
          .made = ++made_};
  return layout;
}

}  // namespace weft::text
