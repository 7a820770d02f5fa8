/*
 * Sends a text to the scanner of its language, lets one scanner hand a range to another, and
 * rescans edited SQL without starting over. A rescan finds the bytes that both texts share at
 * their ends, keeps the tokens before the last usable line start, scans until it is in step with
 * the earlier scan, and moves the remaining tokens by the difference in length. Tokens that split
 * a character are dropped in a separate last step, because a rescan needs the full list.
 */
#include "weft_kit/syntax/scan/scan.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/utf8.h"
#include "weft_kit/syntax/scan/scanners.h"

namespace weft_kit::syntax::scan {
namespace {

void scan(Lang lang, const Scan& in) {
  switch (lang) {
    case Lang::Python: return python(in);
    case Lang::Css: return css(in);
    case Lang::Shell: return shell(in);
    case Lang::Markup: return markup(in);
    case Lang::Sql: return sql(in);
    case Lang::Yaml: return yaml(in);
    case Lang::Diff: return diff(in);
    default: return c_like(in, lang);
  }
}

bool splits_character(std::string_view text, std::size_t offset) {
  // An ASCII byte is never inside a UTF-8 sequence, so the boundary is looked up only for other
  // bytes.
  const bool ascii = offset == text.size() || static_cast<unsigned char>(text[offset]) < 0x80;
  return !ascii && base::utf8::floor_boundary(text, offset) != offset;
}

/// How many bytes the two texts have in common at their start (`way` +1) or their end (-1),
/// leaving out the first `known` of the shorter one.
std::size_t same_bytes(std::string_view one, std::string_view other, std::size_t known, int way) {
  // Keeps the shared start and end from overlapping: from "aa" to "aaa" the start shares 2 bytes,
  // which leaves 0 for the end.
  const std::size_t limit = std::min(one.size(), other.size()) - known;
  const auto at = [&](std::string_view text, std::size_t same, std::size_t count) {
    return way > 0 ? text.data() + same : text.data() + text.size() - same - count;
  };
  constexpr std::size_t kStride = 64;
  std::size_t same = 0;
  // Compares whole strides while they match; the loop after this one finds the exact byte within
  // the stride that differs or the short remainder.
  while (same + kStride <= limit &&
         std::memcmp(at(one, same, kStride), at(other, same, kStride), kStride) == 0) {
    same += kStride;
  }
  while (same < limit && *at(one, same, 1) == *at(other, same, 1)) ++same;
  return same;
}

/// The start of the last line of `text` before `limit` that the scan began outside every token.
std::size_t line_start_between(std::string_view text, std::span<const Token> tokens,
                               std::size_t limit) {
  for (std::size_t at = limit; at > 0;) {
    const std::size_t feed = text.rfind('\n', at - 1);
    if (feed == text.npos) return 0;
    // Tokens are in order and disjoint, so the one before `after` is the only one that can cover
    // the line feed.
    const auto after = std::ranges::upper_bound(tokens, feed, {}, &Token::start);
    if (after == tokens.begin() || std::prev(after)->end <= feed) return feed + 1;
    // The line feed lies inside this token, so the search goes on before the token's start.
    at = std::prev(after)->start;
  }
  return 0;
}

}  // namespace

void Scan::embedded(Lang lang, const Cursor& end) {
  // When no deeper nesting is allowed, the range stays uncoloured, but the scan still moves to its
  // end.
  if (may_nest()) scan(lang, {until(end.position()), out, depth + 1});
  advance_to(end.position());
}

bool Earlier::was_between_tokens(std::size_t at) const {
  // Before this point the bytes may differ, so the earlier scan says nothing about them.
  if (at < same_from) return false;
  // Signed, as the shift is negative when the text shrank: with a shift of -3, position 90 here
  // was 93 there.
  const auto earlier = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) - shift);
  const auto after = std::ranges::upper_bound(tokens, earlier, {}, &Token::start);
  return after == tokens.begin() || std::prev(after)->end <= earlier;
}

std::vector<Token> scan_tokens(Lang lang, std::string_view text) {
  Out out;
  scan(lang, {Cursor(text), out});
  return std::move(out.tokens);
}

std::vector<Token> rescan_tokens(Lang lang, std::string_view before, std::span<const Token> found,
                                 std::string_view text) {
  // Only the SQL scanner holds nothing between tokens, and a full scan may have lost tokens.
  if (lang != Lang::Sql || found.size() >= kMaxTokens) return scan_tokens(lang, text);

  const std::size_t same_start = same_bytes(before, text, 0, +1);
  const std::size_t same_end = same_bytes(before, text, same_start, -1);
  const Earlier earlier{.tokens = found,
                        .same_from = text.size() - same_end,
                        .shift = static_cast<std::ptrdiff_t>(text.size()) -
                                 static_cast<std::ptrdiff_t>(before.size())};

  // Lies at or before the first difference, so everything ahead of it is the same in both texts
  // and its tokens can be kept.
  const std::size_t restart = line_start_between(before, found, same_start);
  Out out;
  out.tokens.reserve(found.size() + 64);
  out.tokens.assign(found.begin(), std::ranges::lower_bound(found, restart, {}, &Token::start));
  Scan in{Cursor(text), out};
  in.advance_to(restart);
  const std::size_t stop = sql_until(in, earlier);
  // Either no text is left, or there is no room for further tokens.
  if (stop == text.size() || out.full()) return std::move(out.tokens);

  // From the line feed on, the earlier tokens serve, moved, up to the limit.
  const auto from = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(stop) - earlier.shift);
  // The line feed at `from` is in no token, so the tokens wanted are those that start after it.
  for (auto token = std::ranges::upper_bound(found, from, {}, &Token::start);
       token != found.end() && out.tokens.size() < kMaxTokens; ++token) {
    out.tokens.push_back({static_cast<std::uint32_t>(token->start + earlier.shift),
                          static_cast<std::uint32_t>(token->end + earlier.shift), token->kind});
  }
  return std::move(out.tokens);
}

std::vector<Token> on_characters(std::vector<Token> tokens, std::string_view text) {
  std::erase_if(tokens, [&](const Token& token) {
    return splits_character(text, token.start) || splits_character(text, token.end);
  });
  return tokens;
}

std::vector<Token> highlight(Lang lang, std::string_view text) {
  return on_characters(scan_tokens(lang, text), text);
}

}  // namespace weft_kit::syntax::scan
