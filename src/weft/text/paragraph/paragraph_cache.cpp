#include "weft/text/paragraph/paragraph_cache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "weft/text/common_ends.h"
#include "weft/text/hash.h"
#include "weft/text/paragraph/line_breaker.h"
#include "weft/text/paragraph/shaper.h"
#include "weft/text/paragraph/stacking.h"

namespace weft::text {
namespace {

using stacking::fill_items;
using stacking::fill_shaping;
using stacking::item_count;
using stacking::LineStacker;
using stacking::Offsets;
using stacking::Paragraph;
using stacking::past;
using stacking::splice;
using stacking::stacked_lines;
using stacking::sum;

constexpr std::size_t kShortestSplitText = 2048;
/// Paragraphs that the last text did without, kept until there are more than this many.
constexpr std::size_t kMostUnused = 64;
/// Texts up to this long get a twin for their first edit, at some 60 bytes a byte.
constexpr std::size_t kLongestTwinned = 256 * 1024;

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

/// With as much room as the original has.
template <typename T>
void copy_with_room(std::vector<T>& copy, const std::vector<T>& original) {
  copy.reserve(original.capacity());
  copy.assign(original.begin(), original.end());
}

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

/// How much of two texts lays out alike at either end: the same bytes under the same spans, those
/// at the back moved by what the text grew.
CommonEnds alike_ends(std::string_view was_text, std::span<const Span> was, std::string_view text,
                      std::span<const Span> spans) {
  const std::size_t fewer = std::min(was.size(), spans.size());
  std::size_t front = 0;
  while (front < fewer && was[front] == spans[front]) ++front;
  // Spans start in order, so those from the first that differs start where it does or later.
  std::size_t longest_prefix = text.size();
  if (front < was.size()) longest_prefix = std::min<std::size_t>(longest_prefix, was[front].start);
  if (front < spans.size()) {
    longest_prefix = std::min<std::size_t>(longest_prefix, spans[front].start);
  }
  CommonEnds same = common_ends(was_text, text, longest_prefix);

  const auto grew = static_cast<std::uint32_t>(text.size() - was_text.size());
  const auto moved = [grew](Span span) {
    span.start += grew;
    span.end += grew;
    return span;
  };
  std::size_t back = 0;
  while (back < fewer - std::min(front, fewer) &&
         moved(was[was.size() - 1 - back]) == spans[spans.size() - 1 - back]) {
    ++back;
  }
  // Their ends need not be in order, so the shared end begins past all of those that differ.
  std::int64_t back_from = static_cast<std::int64_t>(text.size() - same.suffix);
  for (const Span& span : was.first(was.size() - back)) {
    back_from = std::max(back_from, std::int64_t{span.end} + static_cast<std::int32_t>(grew));
  }
  for (const Span& span : spans.first(spans.size() - back)) {
    back_from = std::max(back_from, std::int64_t{span.end});
  }
  same.suffix = text.size() - std::min(static_cast<std::size_t>(back_from), text.size());
  return same;
}

}  // namespace

struct ParagraphCache::Stacked {
  std::vector<Paragraph> paragraphs;
  std::vector<Piece> pieces;
};

/// What the deleters of stacked layouts hand back, from whichever thread lets go last. Only the
/// arrays of layouts from `oldest` on are kept: those the cache still remembers.
class ParagraphCache::Returns {
 public:
  /// Once `made`'s shaping is no longer held.
  void shaping(std::uint64_t made, ShapedText shaped) {
    const std::lock_guard lock(mutex_);
    if (Entry* entry = entry_for(made)) {
      entry->arrays.shaped = std::move(shaped);
      entry->shaping_back = true;
    }
  }
  /// Once `made`'s layout is no longer held; its shaping may still be.
  void lines(std::uint64_t made, Layout& layout) {
    const std::lock_guard lock(mutex_);
    if (Entry* entry = entry_for(made)) {
      layout.give_up_arrays(entry->arrays.lines, entry->arrays.items);
      entry->lines_back = true;
    }
  }

  /// Whether both the layout `made` and its shaping are back.
  bool is_back(std::uint64_t made) {
    const std::lock_guard lock(mutex_);
    const auto entry = std::ranges::find(entries_, made, &Entry::made);
    return entry != entries_.end() && entry->lines_back && entry->shaping_back;
  }

  /// The arrays of `made`, which must be back.
  Arrays take(std::uint64_t made) {
    const std::lock_guard lock(mutex_);
    const auto entry = std::ranges::find(entries_, made, &Entry::made);
    base::require(entry != entries_.end() && entry->lines_back && entry->shaping_back,
                  "the arrays of a layout are taken before they are back");
    Arrays arrays = std::move(entry->arrays);
    entries_.erase(entry);
    return arrays;
  }

  /// Forgets the arrays of layouts before `made`, and any that come back later.
  void keep_from(std::uint64_t made) {
    const std::lock_guard lock(mutex_);
    oldest_ = made;
    std::erase_if(entries_, [&](const Entry& entry) { return entry.made < made; });
  }

 private:
  struct Entry {
    std::uint64_t made = 0;
    Arrays arrays;
    bool lines_back = false;
    bool shaping_back = false;
  };

  Entry* entry_for(std::uint64_t made) {
    if (made < oldest_) return nullptr;
    const auto found = std::ranges::find(entries_, made, &Entry::made);
    return found != entries_.end() ? &*found : &entries_.emplace_back(Entry{.made = made});
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t oldest_ = 0;
};

ParagraphCache::ParagraphCache() : returns_(std::make_shared<Returns>()) {}

void ParagraphCache::clear() {
  paragraphs_.clear();
  last_.reset();
  wholes_ = {};
  returns_->keep_from(made_ + 1);
  twin_.reset();
  layouts_held_ = false;
}

LayoutRef ParagraphCache::lay_out(Shaper& shaper, const LayoutRequest& request) {
  if (!is_worth_splitting(request)) return break_lines(shaper.shape(request), request);

  // Paragraphs that lie wholly in what this text shares with the last one, at either end, are
  // the last text's paragraphs, found by their place without hashing them again.
  const std::optional<std::uint64_t> setting = setting_key(request);
  const Last* last = last_ && setting && last_->setting == *setting ? &*last_ : nullptr;
  const CommonEnds same =
      last ? alike_ends(last->text, last->spans, request.text, request.spans) : CommonEnds{};
  const std::size_t back_from = request.text.size() - same.suffix;
  const auto grew =
      static_cast<std::uint32_t>(request.text.size() - (last ? last->text.size() : 0));
  std::optional<std::size_t> behind;
  const auto earlier_at = [&](std::uint32_t start, std::uint32_t end,
                              std::size_t index) -> std::optional<std::size_t> {
    if (!last) return std::nullopt;
    if (end <= same.prefix && request.text[end - 1] == '\n') {
      if (index < last->starts.size() && last->starts[index] == start) return index;
    } else if (start > back_from) {
      // Those at the back follow one another in both texts.
      const std::uint32_t was = start - grew;
      if (!behind) {
        behind = static_cast<std::size_t>(std::ranges::lower_bound(last->starts, was) -
                                          last->starts.begin());
      } else {
        ++*behind;
      }
      if (*behind < last->starts.size() && last->starts[*behind] == was) return *behind;
    }
    return std::nullopt;
  };

  // Without blocks, every paragraph is broken alike.
  const std::optional<std::uint64_t> breaking_all =
      request.blocks.empty() ? std::optional(breaking_key(request)) : std::nullopt;
  ++texts_;
  keyed_ = 0;
  std::size_t used = 0;
  Last& next = next_;
  next.starts.clear();
  next.kept.clear();
  next.keys.clear();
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
    const std::size_t index = stacked.paragraphs.size();
    bool spans_cut = false;
    const auto own = [&] {
      if (!std::exchange(spans_cut, true)) {
        copy_spans(request.spans.subspan(spans_before), start, end, spans);
      }
      return LayoutRequest{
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
    };

    Kept* kept = nullptr;
    std::uint64_t key = 0;
    if (const auto earlier = earlier_at(start, end, index)) {
      kept = last->kept[*earlier];
      key = last->keys[*earlier];
    } else {
      key = content_key(own());
      kept = &paragraphs_[key];
      ++keyed_;
    }
    if (std::exchange(kept->used, texts_) != texts_) ++used;
    if (!kept->shaped) kept->shaped = shaper.shape(own());
    if (by_paragraph) {
      const std::uint64_t breaking = breaking_all ? *breaking_all : breaking_key(own());
      if (!kept->lines || kept->breaking != breaking) {
        kept->lines = break_lines(kept->shaped, own());
        kept->breaking = breaking;
      }
      by_paragraph = !aligns_to_others(request, *kept->lines);
    }
    next.starts.push_back(start);
    next.kept.push_back(kept);
    next.keys.push_back(key);
    stacked.paragraphs.push_back({kept->shaped.get(), kept->lines.get(), start, spans_before});
    stacked.pieces.push_back({.key = key,
                              .text_length = end - start,
                              .spans_before = spans_before,
                              .clusters = kept->shaped->cluster_count(),
                              .glyphs = static_cast<std::uint32_t>(kept->shaped->glyphs.size()),
                              .runs = static_cast<std::uint32_t>(kept->shaped->runs.size())});
  }
  // What this text did without goes once enough of it has gathered.
  if (paragraphs_.size() > used + kMostUnused) {
    std::erase_if(paragraphs_, [&](const auto& entry) { return entry.second.used != texts_; });
  }
  next.text.assign(request.text);
  next.spans.assign(request.spans.begin(), request.spans.end());
  next.setting = setting.value_or(0);
  if (!last_) last_.emplace();
  std::swap(*last_, next);
  if (!setting) last_.reset();

  if (by_paragraph) return stack(stacked, request);
  auto whole = std::make_shared<ShapedText>();
  fill_shaping(*whole, stacked.paragraphs, std::span<const Piece>(stacked.pieces));
  whole->base_strut = stacked.paragraphs.front().shaped->base_strut;
  whole->break_anywhere = request.break_anywhere;
  return break_lines(std::move(whole), request);
}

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
    if (whole.made != 0 && returns_->is_back(whole.made) &&
        (!spare || (setting && whole.setting == *setting))) {
      spare = &whole;
    }
  }
  ShapedText shaped;
  std::vector<Line> lines;
  std::vector<LineItem> items;
  std::vector<Piece> before;
  bool same_setting = false;
  if (spare) {
    layouts_held_ = false;
    same_setting = setting && spare->setting == *setting;
    Arrays back = returns_->take(spare->made);
    shaped = std::move(back.shaped);
    lines = std::move(back.lines);
    items = std::move(back.items);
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
    fill_items(items, paragraphs, now);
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
  }

  // New objects, whose addresses nothing has seen, over the old memory. Each hands its arrays back
  // when it is let go.
  const std::uint64_t made = ++made_;
  const std::shared_ptr<const ShapedText> whole(new ShapedText(std::move(shaped)),
                                                [returns = returns_, made](ShapedText* text) {
                                                  returns->shaping(made, std::move(*text));
                                                  delete text;
                                                });
  LayoutRef layout(new Layout(whole, std::move(lines), std::move(items), stacker.width(),
                              stacker.height(), stacker.rewrap()),
                   [returns = returns_, made](Layout* lines) {
                     returns->lines(made, *lines);
                     delete lines;
                   });
  Whole& slot = spare ? *spare : *std::ranges::min_element(wholes_, {}, &Whole::made);
  slot = {.pieces = std::move(pieces), .setting = setting.value_or(0), .made = made};
  returns_->keep_from(std::ranges::min(wholes_, {}, &Whole::made).made);
  return layout;
}

}  // namespace weft::text
