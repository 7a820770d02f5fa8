/*
 * Turns a text into painted ranges by way of a per-thread cache, and painted ranges into coloured
 * spans. A request is cut to a bounded length, hashed and looked up. On a miss either the caller's
 * scanner runs, its output put in order afterwards, or the built-in one, and the shared result is
 * stored. SQL has a second per-thread memory, the last text with its tokens, so that a miss need
 * not scan everything again. A theme then gives each range the colour of its kind, or the colour
 * that the range itself carries.
 */
#include "weft_kit/syntax/highlighter.h"

#include <algorithm>
#include <string>

#include "base/hash.h"
#include "base/utf8.h"
#include "weft/el/span_lists.h"
#include "weft/runtime/cx.h"
#include "weft_kit/syntax/budget.h"

namespace weft_kit::syntax {
namespace {

constexpr std::size_t kCacheBytes = 4 << 20;

/// Holds all that its key was hashed from, so a collision is only a miss.
struct Entry {
  std::uint64_t salt = 0;
  std::optional<std::string> language;
  std::string text;
  Highlights result;
};

// The search starts at the last allowed byte and the cut falls before the break it finds. With
// breaks at 100 and 32767 in a 40000-byte text, bytes 0 to 32766 stay. A first line that is too
// long leaves nothing, not half a line.
std::string_view shortened(std::string_view text) {
  if (text.size() <= kMaxTextBytes) return text;
  const std::size_t line_break = text.rfind('\n', kMaxTextBytes - 1);
  return text.substr(0, line_break == text.npos ? 0 : line_break);
}

/// The last SQL scanned on this thread. The next text, most often one keystroke on, is scanned
/// again only from the line where it differs to where the scan falls back into step.
struct LastScan {
  std::string text;
  std::vector<scan::Token> tokens;
};

std::vector<scan::Token> scanned(scan::Lang lang, std::string_view text) {
  if (lang != scan::Lang::Sql) return scan::highlight(lang, text);
  thread_local LastScan last;
  // The old tokens are offsets into last.text, so the two must still belong together here; the
  // text is replaced only afterwards.
  last.tokens = scan::rescan_tokens(lang, last.text, last.tokens, text);
  last.text.assign(text);
  return scan::on_characters(last.tokens, text);
}

std::vector<PaintedRange> builtin(Language language, std::string_view text) {
  const auto lang = scan::lang_from_name(language.value_or(""));
  if (!lang) return {};
  const std::vector<scan::Token> tokens = scanned(*lang, text);
  std::vector<PaintedRange> ranges;
  ranges.reserve(tokens.size());
  for (const scan::Token& token : tokens) ranges.push_back({token.start, token.end, token.kind});
  return ranges;
}

std::vector<PaintedRange> tidy(std::vector<PaintedRange> ranges, std::string_view text) {
  const auto is_boundary = [&](std::size_t at) {
    return base::utf8::floor_boundary(text, at) == at;
  };
  // Once sorted, a range need only be compared with the last one kept. The sort is stable, so of
  // two valid ranges with the same start the one the scanner gave first wins. From 0-5, 3-8 and
  // 5-9, the first and the third stay.
  std::ranges::stable_sort(ranges, {}, &PaintedRange::start);
  std::vector<PaintedRange> kept;
  for (const PaintedRange& range : ranges) {
    if (range.start >= range.end || !is_boundary(range.start) || !is_boundary(range.end)) continue;
    if (!kept.empty() && range.start < kept.back().end) continue;
    kept.push_back(range);
    if (kept.size() == kMaxTokens) break;
  }
  return kept;
}

}  // namespace

Highlights Highlighter::highlight(Language language, std::string_view text) const {
  thread_local Budget<Entry> cache(kCacheBytes);

  text = shortened(text);
  const std::uint64_t key = base::fx_hash(salt, language.has_value(), language.value_or(""), text);
  const std::uint64_t generation = weft::runtime::commit_generation();
  const Entry* entry = cache.find(key, generation);
  if (entry && entry->salt == salt && entry->language == language && entry->text == text) {
    return entry->result;
  }

  Highlights result = std::make_shared<const std::vector<PaintedRange>>(
      scanner ? tidy(scanner(language, text), text) : builtin(language, text));
  // An estimate of the memory held: 1000 bytes with 50 ranges cost 1000 + 2000 + 96 = 3096. The
  // fixed part keeps short texts without ranges from counting as nearly free.
  const std::size_t cost = text.size() + 40 * result->size() + 96;
  cache.insert(key, {salt, std::optional<std::string>(language), std::string(text), result}, cost,
               generation);
  return result;
}

Highlights highlight(Language language, std::string_view text) {
  return Highlighter().highlight(language, text);
}

SyntaxTheme SyntaxTheme::from_kit(const Kit& kit) {
  const Palette& colors = kit.palette;
  const float text_lightness = colors.text_base.to_oklab().l;
  // Follows the kit's text but stays in a fixed band. In a dark kit a text lightness of 0.92 gives
  // 0.76, while 0.70 would give 0.54 and is raised to 0.62.
  const float lightness = kit.dark ? std::clamp(text_lightness - 0.16f, 0.62f, 0.84f)
                                   : std::clamp(text_lightness + 0.3f, 0.38f, 0.52f);
  const auto hue = [&](float degrees) {
    return weft::color::oklch(lightness, kit.dark ? 0.1f : 0.12f, degrees);
  };

  SyntaxTheme theme;
  const auto set = [&](Syntax kind, Color color) {
    theme.colors[static_cast<std::size_t>(kind)] = color;
  };
  set(Syntax::Keyword, hue(305));
  set(Syntax::String, hue(145));
  set(Syntax::Constant, hue(60));
  set(Syntax::Comment, palette::lerp(colors.text_muted, colors.text_faint, 0.4f));
  set(Syntax::Type, hue(195));
  set(Syntax::Function, hue(255));
  set(Syntax::Property, hue(15));
  set(Syntax::Punctuation, colors.text_muted);
  set(Syntax::Inserted, colors.success.text);
  set(Syntax::Deleted, colors.danger.text);
  return theme;
}

std::vector<weft::Span> SyntaxTheme::spans(std::span<const PaintedRange> ranges,
                                           std::size_t offset) const {
  std::vector<weft::Span> result = weft::el::take_span_list(ranges.size());
  for (const PaintedRange& range : ranges) {
    // Null when the range carries a colour of its own, which std::get then reads.
    const Syntax* kind = std::get_if<Syntax>(&range.paint);
    result.push_back({.start = static_cast<std::uint32_t>(range.start + offset),
                      .end = static_cast<std::uint32_t>(range.end + offset),
                      .color = kind ? color(*kind) : std::get<Color>(range.paint)});
  }
  return result;
}

}  // namespace weft_kit::syntax
