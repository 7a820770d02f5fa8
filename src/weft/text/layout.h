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
#include <vector>

#include "weft/text/line.h"
#include "weft/text/shaped_text.h"

// A text broken into lines. Lengths are in device pixels from the layout's top-left corner, and
// text ranges are [start, end) in bytes.
namespace weft::text {

class LayoutStack;

class Layout {
 public:
  /// The lines of a layout, read as values: a stacked layout works out each line's offsets from
  /// its paragraph's place when it is read.
  class Lines {
   public:
    class Iterator {
     public:
      using iterator_concept = std::random_access_iterator_tag;
      using iterator_category = std::input_iterator_tag;
      using value_type = Line;
      using difference_type = std::ptrdiff_t;
      using reference = Line;

      struct Arrow {
        Line line;
        const Line* operator->() const { return &line; }
      };

      Iterator() = default;
      Iterator(const Layout* layout, std::ptrdiff_t index) : layout_(layout), index_(index) {}

      Line operator*() const { return layout_->line(static_cast<std::size_t>(index_)); }
      Arrow operator->() const { return {**this}; }
      Line operator[](difference_type offset) const { return *(*this + offset); }
      Iterator& operator++() { return ++index_, *this; }
      Iterator operator++(int) { return {layout_, index_++}; }
      Iterator& operator--() { return --index_, *this; }
      Iterator operator--(int) { return {layout_, index_--}; }
      Iterator& operator+=(difference_type offset) { return index_ += offset, *this; }
      Iterator& operator-=(difference_type offset) { return index_ -= offset, *this; }
      friend Iterator operator+(Iterator at, difference_type offset) { return at += offset; }
      friend Iterator operator+(difference_type offset, Iterator at) { return at += offset; }
      friend Iterator operator-(Iterator at, difference_type offset) { return at -= offset; }
      friend difference_type operator-(const Iterator& a, const Iterator& b) {
        return a.index_ - b.index_;
      }
      friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }
      friend auto operator<=>(const Iterator& a, const Iterator& b) {
        return a.index_ <=> b.index_;
      }

     private:
      const Layout* layout_ = nullptr;
      std::ptrdiff_t index_ = 0;
    };

    explicit Lines(const Layout& layout) : layout_(&layout) {}
    std::size_t size() const { return layout_->line_count(); }
    bool empty() const { return size() == 0; }
    Line operator[](std::size_t index) const { return layout_->line(index); }
    Line front() const { return layout_->line(0); }
    Line back() const { return layout_->line(size() - 1); }
    Iterator begin() const { return {layout_, 0}; }
    Iterator end() const { return {layout_, static_cast<std::ptrdiff_t>(size())}; }

   private:
    const Layout* layout_;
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
    class Iterator {
     public:
      using iterator_concept = std::random_access_iterator_tag;
      using iterator_category = std::input_iterator_tag;
      using value_type = LineItem;
      using difference_type = std::ptrdiff_t;
      using reference = LineItem;

      Iterator() = default;
      Iterator(const LineItem* item, ItemShift shift) : item_(item), shift_(shift) {}

      LineItem operator*() const { return shift_(*item_); }
      LineItem operator[](difference_type offset) const { return shift_(item_[offset]); }
      Iterator& operator++() { return ++item_, *this; }
      Iterator operator++(int) { return {item_++, shift_}; }
      Iterator& operator--() { return --item_, *this; }
      Iterator operator--(int) { return {item_--, shift_}; }
      Iterator& operator+=(difference_type offset) { return item_ += offset, *this; }
      Iterator& operator-=(difference_type offset) { return item_ -= offset, *this; }
      friend Iterator operator+(Iterator at, difference_type offset) { return at += offset; }
      friend Iterator operator+(difference_type offset, Iterator at) { return at += offset; }
      friend Iterator operator-(Iterator at, difference_type offset) { return at -= offset; }
      friend difference_type operator-(const Iterator& a, const Iterator& b) {
        return a.item_ - b.item_;
      }
      friend bool operator==(const Iterator& a, const Iterator& b) { return a.item_ == b.item_; }
      friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.item_ <=> b.item_; }

     private:
      const LineItem* item_ = nullptr;
      ItemShift shift_;
    };

    Items(std::span<const LineItem> own, ItemShift shift) : own_(own), shift_(shift) {}

    std::size_t size() const { return own_.size(); }
    bool empty() const { return own_.empty(); }
    LineItem operator[](std::size_t index) const { return shift_(own_[index]); }
    LineItem front() const { return shift_(own_.front()); }
    LineItem back() const { return shift_(own_.back()); }
    Iterator begin() const { return {own_.data(), shift_}; }
    Iterator end() const { return {own_.data() + own_.size(), shift_}; }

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
