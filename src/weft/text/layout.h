#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <ranges>
#include <span>
#include <utility>
#include <vector>

#include "weft/text/line.h"
#include "weft/text/shaped_text.h"

// A text broken into lines. Lengths are in device pixels from the layout's top-left corner, and
// text ranges are [start, end) in bytes.
namespace weft::text {

class LayoutStack;

class Layout {
 public:
  /// A random-access iterator over what `Source` works out for each index as it is read. It holds
  /// its own copy of the source, a view of a few words, so that it outlives the range it came from.
  template <class Source>
  class ValueIterator {
   public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = decltype(std::declval<const Source&>()[std::size_t{}]);
    using difference_type = std::ptrdiff_t;
    using reference = value_type;

    struct Arrow {
      value_type value;
      const value_type* operator->() const { return &value; }
    };

    ValueIterator() = default;
    ValueIterator(Source source, difference_type index) : source_(source), index_(index) {}

    value_type operator*() const { return source_[static_cast<std::size_t>(index_)]; }
    Arrow operator->() const { return {**this}; }
    value_type operator[](difference_type offset) const { return *(*this + offset); }
    ValueIterator& operator++() { return ++index_, *this; }
    ValueIterator operator++(int) { return {source_, index_++}; }
    ValueIterator& operator--() { return --index_, *this; }
    ValueIterator operator--(int) { return {source_, index_--}; }
    ValueIterator& operator+=(difference_type offset) { return index_ += offset, *this; }
    ValueIterator& operator-=(difference_type offset) { return index_ -= offset, *this; }
    friend ValueIterator operator+(ValueIterator at, difference_type offset) {
      return at += offset;
    }
    friend ValueIterator operator+(difference_type offset, ValueIterator at) {
      return at += offset;
    }
    friend ValueIterator operator-(ValueIterator at, difference_type offset) {
      return at -= offset;
    }
    friend difference_type operator-(const ValueIterator& a, const ValueIterator& b) {
      return a.index_ - b.index_;
    }
    friend bool operator==(const ValueIterator& a, const ValueIterator& b) {
      return a.index_ == b.index_;
    }
    friend auto operator<=>(const ValueIterator& a, const ValueIterator& b) {
      return a.index_ <=> b.index_;
    }

   private:
    Source source_{};
    difference_type index_ = 0;
  };

  /// The lines of a layout, read as values: a stacked layout works out each line's offsets from
  /// its paragraph's place when it is read.
  class Lines {
   public:
    using Iterator = ValueIterator<Lines>;

    Lines() = default;
    explicit Lines(const Layout& layout) : layout_(&layout) {}
    std::size_t size() const { return layout_->line_count(); }
    bool empty() const { return size() == 0; }
    Line operator[](std::size_t index) const { return layout_->line(index); }
    Line front() const { return layout_->line(0); }
    Line back() const { return layout_->line(size() - 1); }
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, static_cast<std::ptrdiff_t>(size())}; }

   private:
    const Layout* layout_ = nullptr;
  };

  /// Where a paragraph's items lie in a layout stacked from paragraphs.
  struct ItemShift {
    std::uint32_t text = 0;
    std::uint32_t clusters = 0;
    std::uint32_t runs = 0;

    LineItem operator()(LineItem item) const {
      item.run += runs;
      item.first_cluster += clusters;
      item.end_cluster += clusters;
      item.text_start += text;
      item.text_end += text;
      return item;
    }
  };

  /// The items of one line, read as values, from left to right.
  class Items {
   public:
    using Iterator = ValueIterator<Items>;

    Items() = default;
    Items(std::span<const LineItem> own, ItemShift shift) : own_(own), shift_(shift) {}

    std::size_t size() const { return own_.size(); }
    bool empty() const { return own_.empty(); }
    LineItem operator[](std::size_t index) const { return shift_(own_[index]); }
    LineItem front() const { return shift_(own_.front()); }
    LineItem back() const { return shift_(own_.back()); }
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, static_cast<std::ptrdiff_t>(size())}; }

   private:
    std::span<const LineItem> own_;
    ItemShift shift_;
  };

  /// The shaping that an item's clusters lie in, and where that begins in the layout.
  struct Shaping {
    const ShapedText* text = nullptr;
    std::uint32_t text_start = 0;
    std::uint32_t first_cluster = 0;
    std::uint32_t first_glyph = 0;
  };

  Layout(std::shared_ptr<const ShapedText> shaped, std::vector<Line> lines,
         std::vector<LineItem> items, float width, float height, RewrapRange rewrap = {});
  /// A layout stacked from the layouts of its paragraphs, which it shares with others.
  Layout(std::shared_ptr<const LayoutStack> stack, float width, float height, RewrapRange rewrap);
  ~Layout();

  /// Of the widest line with its indent. Spaces at a soft wrap hang, and do not count.
  float width() const { return width_; }
  float height() const { return height_; }
  std::uint32_t text_length() const;

  /// Never empty: an empty text, and the end of a text that ends in a line break, have a line.
  Lines lines() const { return Lines(*this); }
  std::size_t line_count() const;
  Line line(std::size_t index) const;
  /// From left to right.
  Items items(const Line& line) const;
  /// The shaped run that the item is part of. Its clusters and ink count within its paragraph
  /// where the layout is stacked from paragraphs: `ink` says the item's ink in the layout.
  const ShapedRun& run(const LineItem& item) const;
  Ink ink(const LineItem& item) const;
  /// Whether the item is a pill box rather than glyphs.
  bool is_box(const LineItem& item) const { return run(item).font == nullptr; }
  /// The position of the line that holds `y`, or of the nearest one.
  std::size_t line_at(float y) const;
  /// The position of the line that holds the cluster, the last line for the end.
  std::size_t line_of_cluster(std::uint32_t cluster) const;
  /// The reach of the line's glyph runs that overlap a text range; zero when none does.
  VerticalReach reach(const Line& line, std::size_t start, std::size_t end) const;

  /// One more than the clusters: `cluster(cluster_count())` marks the end of the text and of the
  /// glyphs.
  std::uint32_t cluster_count() const;
  Cluster cluster(std::uint32_t index) const;
  /// The last cluster that begins at or before the byte, the end for one past the text.
  std::uint32_t cluster_at(std::size_t byte) const;
  std::span<const ShapedGlyph> glyphs_of(std::uint32_t cluster) const;
  std::uint32_t glyph_count() const;
  std::uint32_t run_count() const;
  /// The glyphs that lie on the line.
  std::uint32_t glyph_count(const Line& line) const;
  /// The shaping that holds the item's clusters.
  Shaping shaping(const LineItem& item) const;

  /// The shaping of the whole text where it was broken whole, which other widths may share;
  /// null for a text stacked from its paragraphs, which shares its paragraphs instead.
  const std::shared_ptr<const ShapedText>& shared_shaping() const { return shaped_; }
  /// See `breaks_alike`.
  const RewrapRange& rewrap() const { return rewrap_; }

  /// Calls `visit(cluster index, left, advance)` for the item's clusters from left to right.
  template <typename Visit>
  void for_each_cluster(const LineItem& item, Visit&& visit) const {
    const Shaping part = shaping(item);
    double left = item.x;  // A float would drift along a very long line.
    for (std::uint32_t step = 0; step < item.end_cluster - item.first_cluster; ++step) {
      const auto index = item.is_rtl() ? item.end_cluster - 1 - step : item.first_cluster + step;
      const Cluster& cluster = part.text->clusters[index - part.first_cluster];
      const float advance =
          cluster.advance + (cluster.kind == Cluster::Kind::Space ? item.space_stretch : 0);
      visit(index, static_cast<float>(left), advance);
      left += static_cast<double>(advance);
    }
  }

  /// Calls `visit(glyph, its cluster's left, its cluster's first byte, its place among the
  /// glyphs of the line)` for the item's glyphs, cluster by cluster from left to right.
  template <typename Visit>
  void for_each_glyph(const Line& line, const LineItem& item, Visit&& visit) const {
    const Shaping part = shaping(item);
    const ShapedText& text = *part.text;
    const std::uint32_t line_glyph =
        text.clusters[line.first_cluster - part.first_cluster].first_glyph;
    double left = item.x;
    for (std::uint32_t step = 0; step < item.end_cluster - item.first_cluster; ++step) {
      const auto index = item.is_rtl() ? item.end_cluster - 1 - step : item.first_cluster + step;
      const std::uint32_t own = index - part.first_cluster;
      const Cluster& cluster = text.clusters[own];
      const float advance =
          cluster.advance + (cluster.kind == Cluster::Kind::Space ? item.space_stretch : 0);
      const auto cluster_left = static_cast<float>(left);
      for (std::uint32_t glyph = cluster.first_glyph; glyph < text.clusters[own + 1].first_glyph;
           ++glyph) {
        visit(text.glyphs[glyph], cluster_left, cluster.text_start + part.text_start,
              glyph - line_glyph);
      }
      left += static_cast<double>(advance);
    }
  }

 private:
  std::shared_ptr<const ShapedText> shaped_;
  std::vector<Line> lines_;
  std::vector<LineItem> items_;
  std::shared_ptr<const LayoutStack> stack_;
  float width_;
  float height_;
  RewrapRange rewrap_;
};

/// The shared handle that the text system hands out. It may outlive the text system.
using LayoutRef = std::shared_ptr<const Layout>;

/// By how many points the shown height of a text that is still growing lags behind its layout: a
/// freshly begun last line hides most of its height, a full one none.
float stream_height_lag(const Layout& layout, float width_px, float scale);

}  // namespace weft::text

// Their iterators point into the layout, not into the views.
template <>
inline constexpr bool std::ranges::enable_borrowed_range<weft::text::Layout::Lines> = true;
template <>
inline constexpr bool std::ranges::enable_borrowed_range<weft::text::Layout::Items> = true;
