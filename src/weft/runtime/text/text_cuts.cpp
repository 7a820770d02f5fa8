// Cutting a text with an ellipsis.

#include <algorithm>

#include "base/utf8.h"
#include "base/wiping_string.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/text/graphemes.h"
#include "weft/text/hash.h"
#include "weft/text/text_system.h"

namespace weft::runtime {
namespace {

/// The graphemes of a part of a text.
class Graphemes {
 public:
  // The boundaries count from `start`, while the offsets handed out count from the beginning of
  // the whole text. There is one more boundary than there are graphemes.
  Graphemes(std::string_view text, std::size_t start, std::size_t end)
      : text_(text),
        start_(start),
        boundaries_(text::grapheme_boundaries(text.substr(start, end - start))) {}

  std::size_t size() const { return boundaries_.size() - 1; }

  /// Where the first `count` end, without the blanks at their end.
  std::size_t end_of_first(std::size_t count) const {
    while (count > 0 && is_blank(count - 1)) --count;
    return start_ + boundaries_[count];
  }
  /// Where the last `count` start, without the blanks at their start.
  std::size_t start_of_last(std::size_t count) const {
    while (count > 0 && is_blank(size() - count)) --count;
    // With a count of 0 this is the end of the part, so nothing is kept behind the cut.
    return start_ + boundaries_[size() - count];
  }

 private:
  bool is_blank(std::size_t index) const {
    const std::size_t length = boundaries_[index + 1] - boundaries_[index];
    // A grapheme is blank when trimming leaves nothing of it.
    return base::utf8::trim(text_.substr(start_ + boundaries_[index], length)).empty();
  }

  std::string_view text_;
  std::size_t start_;
  std::vector<std::uint32_t> boundaries_;
};

/// Finds the best cut of one text at one width, through the text system's cache of cuts.
class Cutter {
 public:
  // Keeps references to the text system and the spec, so both must outlive the cutter. A spec
  // without a content key is cut afresh each time, as neither `cached` nor `longest` then touches
  // the cache.
  Cutter(text::TextSystem& text_system, const el::TextSpec& spec, float scale, float width)
      : text_system_(text_system),
        spec_(spec),
        scale_(scale),
        width_(width),
        content_key_(spec.content_key(scale)) {}

  std::optional<CutText> cached() const {
    const auto found = content_key_ ? text_system_.find_elision(key()) : std::nullopt;
    if (!found) return std::nullopt;
    return CutText{found->layout, {found->cut_start, found->cut_end}};
  }

  /// The cut that keeps the most of `count` graphemes and `fits`, or else the one that keeps none.
  template <class CutFor, class Fits>
  CutText longest(std::size_t count, CutFor cut_keeping, Fits fits) const {
    // A binary search, which relies on every shorter cut fitting once a longer one does. Each step
    // lays out a whole candidate, so a long text costs a logarithmic number of layouts.
    std::optional<CutText> best;
    for (std::size_t low = 0, high = count; low < high;) {
      // Rounds up, so that `low = kept` makes progress even when only two counts are left. With 5
      // graphemes of which 3 fit, it tries 3, then 4, and stops at 3.
      const std::size_t kept = (low + high + 1) / 2;
      CutText candidate = lay_out(cut_keeping(kept));
      if (fits(*candidate.layout)) {
        best = std::move(candidate);
        low = kept;
      } else {
        high = kept - 1;
      }
    }
    // Reached when no candidate fits or there are no graphemes. This cut is taken without asking
    // `fits`, so it may be too wide.
    if (!best) best = lay_out(cut_keeping(0));
    if (content_key_) {
      text_system_.store_elision(key(), *content_key_,
                                 {best->layout, best->elision.start, best->elision.end});
    }
    return *best;
  }

 private:
  // Needs a content key; the callers check for one. Whatever changes the choice of the cut has to
  // be mixed in here, or a cut made under other settings would be found.
  std::uint64_t key() const {
    text::LayoutRequest whole = spec_.request(scale_, width_);
    return text::KeyMixer()
        .add(text::break_key(*content_key_, whole))
        .add(spec_.wrap)
        .add(spec_.max_lines)
        .add(spec_.elide ? 1 + std::to_underlying(*spec_.elide) : 0)
        .key();
  }

  CutText lay_out(Elision cut) const {
    const std::string_view whole = spec_.content;
    // The request only views this string, so it has to live until the layout is made.
    base::WipingString shown(whole.substr(0, cut.start));
    shown.append(kEllipsis);
    shown.append(whole.substr(cut.end));
    const auto spans = elided_spans(cut, spec_.spans);
    const auto pills = elided_ranges(cut, spec_.pills);

    // An unwrapped candidate gets no width limit, so that its full width can be compared with the
    // room there is.
    text::LayoutRequest request =
        spec_.request(scale_, spec_.wrap ? std::optional(width_) : std::nullopt);
    request.text = shown.view();
    request.spans = spans;
    request.pills = pills;
    // These describe the whole text, and the shortened one must not be taken for it.
    request.key.reset();
    request.revision.reset();
    request.text_owner.reset();
    request.cacheable = false;  // The candidates would crowd out texts that are shown.
    return {text_system_.layout_keyed(request), cut};
  }

  text::TextSystem& text_system_;
  const el::TextSpec& spec_;
  float scale_;
  float width_;
  std::optional<std::uint64_t> content_key_;
};

}  // namespace

CutText truncated(text::TextSystem& text_system, const el::TextSpec& spec, float scale,
                  float width) {
  const Cutter cutter(text_system, spec, scale, width);
  if (auto known = cutter.cached()) return *known;

  const Graphemes graphemes(spec.content, 0, spec.content.size());
  // Shares the kept graphemes between the two sides. Of 5, the middle cut keeps 3 in front and 2
  // behind, the start cut keeps all 5 behind, and otherwise all 5 stay in front.
  const auto cut_keeping = [&](std::size_t kept) {
    std::size_t behind = 0;
    if (spec.elide == el::ElideAt::Middle) behind = kept / 2;
    if (spec.elide == el::ElideAt::Start) behind = kept;
    return Elision{graphemes.end_of_first(kept - behind), graphemes.start_of_last(behind)};
  };
  return cutter.longest(graphemes.size(), cut_keeping,
                        [&](const text::Layout& layout) { return !overflows(layout, width); });
}

std::optional<CutText> clamped(text::TextSystem& text_system, const el::TextSpec& spec,
                               const text::Layout& full, float scale, float width) {
  // Judges only the last line's width, which is where the ellipsis goes. The line count is tested
  // first, so a text with too many lines fails without a look at its width.
  const auto fits = [&](const text::Layout& layout) {
    return layout.lines().size() <= spec.max_lines &&
           layout.lines().back().filled_width() <= width + kFitTolerance;
  };
  // A `max_lines` of 0 sets no limit.
  if (spec.max_lines == 0 || fits(full)) return std::nullopt;
  const Cutter cutter(text_system, spec, scale, width);
  if (auto known = cutter.cached()) return known;

  // Without its blanks the last line may find room for some of the next one.
  const std::string_view whole = spec.content;
  const auto lines = full.lines();
  const std::size_t last = std::min<std::size_t>(lines.size(), spec.max_lines) - 1;
  const std::size_t start = lines[last].text_start;
  const Graphemes graphemes(whole, start,
                            last + 1 < lines.size() ? lines[last + 1].text_end : whole.size());
  const auto cut_keeping = [&](std::size_t kept) {
    // Earlier lines stay whole, so only the end of the cut's front part is searched for. Keeping
    // none puts the ellipsis right after the earlier lines, without their trailing blanks.
    const std::size_t end = kept > 0 ? graphemes.end_of_first(kept)
                                     : base::utf8::trim_end(whole.substr(0, start)).size();
    return Elision{end, whole.size()};
  };
  return cutter.longest(graphemes.size(), cut_keeping, fits);
}

std::pair<std::uint32_t, std::uint32_t> elided_range(const Elision& cut, std::uint32_t start,
                                                     std::uint32_t end) {
  if (end <= cut.start) return {start, end};
  // An offset inside the cut moves to just behind the ellipsis. With a cut from 5 to 9 and an
  // ellipsis of 3 bytes, 7 becomes 8 and 12 becomes 11.
  const auto behind_cut = [&](std::size_t offset) {
    return static_cast<std::uint32_t>(cut.start + kEllipsis.size() +
                                      (offset - std::min(offset, cut.end)));
  };
  // A range keeps the ellipsis when it begins before the cut, or begins with it and goes on past
  // its end. With that same cut, 2 to 7 becomes 2 to 8 and 5 to 12 becomes 5 to 11, while 5 to 9
  // becomes 8 to 8, which is empty.
  const bool keeps_ellipsis =
      start < cut.start || (start == cut.start && start < cut.end && end > cut.end);
  return {keeps_ellipsis ? start : behind_cut(start), behind_cut(end)};
}

std::vector<Span> elided_spans(const Elision& cut, std::span<const Span> spans) {
  std::vector<Span> mapped(spans.begin(), spans.end());
  for (Span& span : mapped)
    std::tie(span.start, span.end) = elided_range(cut, span.start, span.end);
  return mapped;
}

}  // namespace weft::runtime
