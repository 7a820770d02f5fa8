#include "weft/text/paragraph/paragraph_cache.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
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

namespace weft::text {
namespace {

constexpr std::size_t kShortestSplitText = 2048;
/// Paragraphs that no layout holds any more, kept until there are more than this many.
constexpr std::size_t kMostUnused = 64;
/// The paragraphs of a chunk as chunks are made; one grows to twice as many before it is split,
/// and one that shrinks to half as many takes in the next.
constexpr std::size_t kChunk = 128;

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
                      std::span<const Span> spans, const std::optional<TextRevision>& edit) {
  const std::size_t fewer = std::min(was.size(), spans.size());
  std::size_t front = 0;
  while (front < fewer && was[front] == spans[front]) ++front;
  // Spans start in order, so those from the first that differs start where it does or later.
  std::size_t longest_prefix = text.size();
  if (front < was.size()) longest_prefix = std::min<std::size_t>(longest_prefix, was[front].start);
  if (front < spans.size()) {
    longest_prefix = std::min<std::size_t>(longest_prefix, spans[front].start);
  }
  // An edit that names where it changed the text saves comparing the bytes.
  CommonEnds same = edit ? CommonEnds{std::min(edit->start, longest_prefix),
                                      text.size() - edit->start - edit->inserted}
                         : common_ends(was_text, text, longest_prefix);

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

/// The first span that does not end by `at`: spans are flat, so their ends are in order.
Ink spans_before(std::span<const Span> spans, std::uint32_t at) {
  return static_cast<Ink>(
      std::ranges::partition_point(spans, [&](const Span& span) { return span.end <= at; }) -
      spans.begin());
}

std::shared_ptr<const StackedParagraph> stacked(const std::shared_ptr<const ShapedText>& shaped,
                                                LayoutRef own) {
  auto paragraph = std::make_shared<StackedParagraph>();
  const std::size_t count = own->line_count();
  // One that ends in a line feed leaves out the empty line that would follow it alone.
  paragraph->trailing_line =
      count > 1 && own->line(count - 1).first_cluster == shaped->cluster_count();
  const std::size_t lines = count - (paragraph->trailing_line ? 1 : 0);
  paragraph->tops.reserve(count + 1);
  double height = 0;
  paragraph->tops.push_back(height);
  for (const Line& line : own->lines()) {
    height += static_cast<double>(line.line_height);
    paragraph->tops.push_back(height);
    paragraph->has_rtl_line = paragraph->has_rtl_line || line.rtl;
  }
  paragraph->size = {.paragraphs = 1,
                     .text = shaped->text_length(),
                     .clusters = shaped->cluster_count(),
                     .glyphs = static_cast<std::uint32_t>(shaped->glyphs.size()),
                     .runs = static_cast<std::uint32_t>(shaped->runs.size()),
                     .items = own->line(lines - 1).end_item,
                     .lines = static_cast<std::uint32_t>(lines),
                     .height = paragraph->tops[lines]};
  paragraph->width = own->width();
  paragraph->rewrap = own->rewrap();
  paragraph->own = std::move(own);
  return paragraph;
}

/// Puts the paragraphs' shaping together as shaping the whole text would have made it.
std::shared_ptr<const ShapedText> whole_shaping(const LayoutStack& stack,
                                                const LayoutRequest& request) {
  auto whole = std::make_shared<ShapedText>();
  const StackExtent& total = stack.total();
  whole->clusters.reserve(total.clusters + 1);
  whole->glyphs.reserve(total.glyphs);
  whole->runs.reserve(total.runs);
  StackExtent at;
  for (const auto& chunk : stack.chunks()) {
    for (const StackEntry& entry : chunk->entries) {
      const ShapedText& part = *entry.paragraph->own->shared_shaping();
      whole->glyphs.insert(whole->glyphs.end(), part.glyphs.begin(), part.glyphs.end());
      for (std::uint32_t index = 0; index < part.cluster_count(); ++index) {
        Cluster& cluster = whole->clusters.emplace_back(part.clusters[index]);
        cluster.text_start += at.text;
        cluster.first_glyph += at.glyphs;
        if (index == 0 && at.clusters > 0) cluster.break_before = Cluster::Break::Allowed;
      }
      for (const ShapedRun& own : part.runs) {
        ShapedRun& run = whole->runs.emplace_back(own);
        run.first_cluster += at.clusters;
        run.end_cluster += at.clusters;
        if (run.ink != 0) run.ink += at.spans;
      }
      at += entry.extent();
    }
  }
  whole->clusters.push_back({.text_start = at.text, .first_glyph = at.glyphs});
  whole->base_strut =
      stack.chunks().front()->entries.front().paragraph->own->shared_shaping()->base_strut;
  whole->break_anywhere = request.break_anywhere;
  return whole;
}

/// Cuts entries into chunks of about `kChunk`.
void add_chunks(std::vector<StackEntry>& entries,
                std::vector<std::shared_ptr<const StackChunk>>& chunks) {
  if (entries.empty()) return;
  const std::size_t count = std::max<std::size_t>(entries.size() / kChunk, 1);
  for (std::size_t chunk = 0; chunk < count; ++chunk) {
    const auto begin =
        entries.begin() + static_cast<std::ptrdiff_t>(entries.size() * chunk / count);
    const auto end =
        entries.begin() + static_cast<std::ptrdiff_t>(entries.size() * (chunk + 1) / count);
    chunks.push_back(std::make_shared<const StackChunk>(
        std::vector<StackEntry>(std::make_move_iterator(begin), std::make_move_iterator(end))));
  }
}

}  // namespace

void ParagraphCache::clear() {
  paragraphs_.clear();
  last_.reset();
}

std::shared_ptr<const StackedParagraph> ParagraphCache::paragraph(
    Shaper& shaper, const LayoutRequest& own, std::optional<std::uint64_t> breaking_all) {
  ++keyed_;
  Kept& kept = paragraphs_[content_key(own)];
  if (!kept.shaped) kept.shaped = shaper.shape(own);
  const std::uint64_t breaking = breaking_all ? *breaking_all : breaking_key(own);
  if (!kept.laid_out || kept.breaking != breaking) {
    kept.laid_out = stacked(kept.shaped, break_lines(kept.shaped, own));
    kept.breaking = breaking;
  }
  return kept.laid_out;
}

// Long, and to be split by its steps: the ends that the last text shares, the paragraphs laid out
// between them, the chunks spliced around those, and what is kept for the next edit.
// NOLINTNEXTLINE(readability-function-size)
LayoutRef ParagraphCache::lay_out(Shaper& shaper, const LayoutRequest& request) {
  if (!is_worth_splitting(request)) return break_lines(shaper.shape(request), request);
  keyed_ = 0;
  const std::string_view text = request.text;
  const auto size = static_cast<std::uint32_t>(text.size());

  // The last text's paragraphs before `front` and from `back` on lie wholly in what this text
  // shares with it, at either end, and are taken as they were, found by their place. The bytes
  // from `from` to `to` are laid out afresh.
  const std::optional<std::uint64_t> setting = setting_key(request);
  const Last* last = last_ && setting && last_->setting == *setting ? &*last_ : nullptr;
  const LayoutStack* was = last ? last->stack.get() : nullptr;
  std::size_t front = 0;
  std::size_t back = 0;
  std::uint32_t from = 0;
  std::uint32_t to = size;
  if (was) {
    const std::optional<TextRevision>& revision = request.revision;
    const bool edited = revision && revision->after != 0 && revision->after == last->revision &&
                        revision->start + revision->removed <= last->view().size() &&
                        revision->start + revision->inserted <= size &&
                        last->view().size() - revision->removed == size - revision->inserted;
    const CommonEnds same = alike_ends(last->view(), last->spans, text, request.spans,
                                       edited ? revision : std::nullopt);
    const std::uint32_t was_size = was->total().text;
    const std::size_t count = was->total().paragraphs;
    // Those that end, line feed and all, in the shared start,
    front =
        same.prefix >= was_size ? count : was->find(&StackExtent::text, same.prefix).at.paragraphs;
    if (front == count && !last->view().ends_with('\n')) --front;
    // and those that begin past the shared end.
    back = same.suffix == 0
               ? count
               : was->find(&StackExtent::text, was_size - static_cast<std::uint32_t>(same.suffix))
                         .at.paragraphs +
                     1;
    back = std::max(back, front);
    from = front == count ? was_size : was->paragraph(front).at.text;
    to = back == count ? size : was->paragraph(back).at.text + (size - was_size);
  }

  base::require(from <= to && to <= size, "a text's edit lies outside it");
  // Without blocks, every paragraph is broken alike.
  const std::optional<std::uint64_t> breaking_all =
      request.blocks.empty() ? std::optional(breaking_key(request)) : std::nullopt;
  std::vector<StackEntry> middle;
  std::vector<Span> spans;
  Ink spans_at = spans_before(request.spans, from);
  for (std::uint32_t start = from, end = 0; start < to; start = end) {
    end = static_cast<std::uint32_t>(std::min(text.find('\n', start), text.size() - 1) + 1);
    const std::size_t index = front + middle.size();
    copy_spans(request.spans.subspan(spans_at), start, end, spans);
    const LayoutRequest own{
        .text = text.substr(start, end - start),
        .style = request.style,
        .scale = request.scale,
        .spans = spans,
        .blocks = index < request.blocks.size() ? request.blocks.subspan(index, 1)
                                                : std::span<const Block>(),
        .max_width = request.max_width,
        .align = request.align,
        .break_anywhere = request.break_anywhere,
        .marks = request.marks,
    };
    Ink spans_after = spans_at;
    while (spans_after < request.spans.size() && request.spans[spans_after].end <= end) {
      ++spans_after;
    }
    middle.push_back({paragraph(shaper, own, breaking_all), spans_after - spans_at});
    spans_at = spans_after;
  }

  std::vector<std::shared_ptr<const StackChunk>> chunks;
  if (!was) {
    add_chunks(middle, chunks);
  } else {
    // The chunks from the one that holds the first paragraph that the edit replaces to the one
    // that holds its last are made anew. The paragraphs before keep their share of the spans,
    // since the spans that end before the edit are the same in both texts.
    const std::vector<std::shared_ptr<const StackChunk>>& old = was->chunks();
    const std::size_t first = was->chunk_of(front);
    std::size_t last_chunk = std::max(first, was->chunk_of(back > front ? back - 1 : front));
    const auto reaches = [&](std::size_t chunk) { return was->starts()[chunk + 1].paragraphs; };
    // A chunk that would be left small takes in the next one.
    while (last_chunk + 1 < old.size() &&
           reaches(last_chunk) - was->starts()[first].paragraphs - (back - front) + middle.size() <
               kChunk / 2) {
      ++last_chunk;
    }
    chunks.assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(first));
    std::vector<StackEntry> loose;
    std::size_t index = was->starts()[first].paragraphs;
    for (std::size_t chunk = first; chunk <= last_chunk; ++chunk) {
      for (const StackEntry& entry : old[chunk]->entries) {
        if (index < front) {
          loose.push_back(entry);
        } else if (index == back && !middle.empty()) {
          std::ranges::move(middle, std::back_inserter(loose));
          middle.clear();
        }
        if (index >= back) loose.push_back(entry);
        ++index;
      }
    }
    std::ranges::move(middle, std::back_inserter(loose));
    add_chunks(loose, chunks);
    const bool shares = first > 0 || last_chunk + 1 < old.size();
    chunks.insert(chunks.end(), old.begin() + static_cast<std::ptrdiff_t>(last_chunk + 1),
                  old.end());
    if (shares) ++spliced_;
  }
  auto stack = std::make_shared<const LayoutStack>(std::move(chunks));

  // Not emplace(): where `last_` is declared, Clang judges `Last` not default-constructible, as its
  // member initialisers are not yet read while the class around it is incomplete.
  if (!last_) last_ = Last{};
  // A shared text is held rather than copied.
  last_->owner = request.text_owner;
  last_->shared = last_->owner ? text : std::string_view();
  if (last_->owner) {
    std::string().swap(last_->text);
  } else {
    last_->text.assign(text);
  }
  last_->revision = request.revision ? request.revision->number : 0;
  last_->spans.assign(request.spans.begin(), request.spans.end());
  last_->setting = setting.value_or(0);
  last_->stack = stack;
  if (!setting) last_.reset();
  // What no layout holds any more goes once enough of it has gathered.
  if (paragraphs_.size() > 2 * stack->total().paragraphs + kMostUnused) {
    std::erase_if(paragraphs_,
                  [](const auto& entry) { return entry.second.laid_out.use_count() == 1; });
  }

  const StackBreaks& breaks = stack->breaks();
  if (aligns_to_widest(request) && (aligns_to_others(request) || breaks.has_rtl_line)) {
    return break_lines(whole_shaping(*stack, request), request);
  }
  double height = stack->total().height;
  if (stack->has_trailing_line()) {
    const StackedParagraph& end = *stack->paragraph(stack->total().paragraphs - 1).paragraph;
    height += end.tops.back() - end.tops[end.size.lines];
  }
  const bool rewraps = !is_indented(request) && breaks.rewrap_open;
  return std::make_shared<const Layout>(std::move(stack), breaks.width, static_cast<float>(height),
                                        rewraps ? breaks.rewrap : RewrapRange{});
}

}  // namespace weft::text
