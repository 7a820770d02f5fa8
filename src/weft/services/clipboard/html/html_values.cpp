/*
 * Judges URLs, srcset lists and CSS by reading them as the most lenient parser might: references
 * decoded, blanks and controls squeezed out, letters in lower case. A URL with a scheme passes
 * only if the scheme is listed or it is an allowed data image, while CSS passes only if no listed
 * fragment occurs in it. Doubt counts as refusal, as with a reference that stays undecoded ahead
 * of a possible scheme or a CSS comment that never closes.
 */
#include "weft/services/clipboard/html/html_values.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"

namespace weft::clipboard::html {
namespace {

namespace ascii = base::ascii;
namespace utf8 = base::utf8;
constexpr auto npos = std::string_view::npos;

// Each name stands for one ASCII character, so `nbsp` becomes a plain space, which `squeezed` then
// drops.
constexpr std::pair<std::string_view, char> kNamedReferences[] = {
    {"lt", '<'},     {"gt", '>'},     {"tab", '\t'},   {"sol", '/'},     {"amp", '&'},
    {"num", '#'},    {"lpar", '('},   {"rpar", ')'},   {"bsol", '\\'},   {"nvlt", '<'},
    {"nvgt", '>'},   {"quot", '"'},   {"apos", '\''},  {"nbsp", ' '},    {"semi", ';'},
    {"plus", '+'},   {"colon", ':'},  {"grave", '`'},  {"comma", ','},   {"period", '.'},
    {"commat", '@'}, {"equals", '='}, {"dollar", '$'}, {"newline", '\n'}};
constexpr std::string_view kSafeSchemes[] = {"http", "https", "mailto", "tel", "cid"};
constexpr std::string_view kDataImageTypes[] = {"png", "jpeg", "jpg", "gif", "webp"};
// These are searched for in squeezed text, so they must be in lower case and without blanks. The
// backslash refuses every CSS escape, since an escape could spell any of the others.
constexpr std::string_view kUnsafeCss[] = {
    "expression(", "javascript:", "vbscript:",    "data:", "@import", "url(",
    "image-set(",  "behavior:",   "-moz-binding", "\\",    "<"};

/// A character reference and how many bytes it takes after its "&", without a closing ";".
struct Reference {
  char32_t code;
  std::size_t size;
};

std::optional<Reference> named_reference(std::string_view text) {
  // The whole run of letters, digits and "#" must match a name: `ltx` is not read as `lt` followed
  // by an x.
  const auto end =
      std::ranges::find_if(text, [](char c) { return !ascii::is_alnum(c) && c != '#'; });
  const std::string_view name(text.begin(), end);
  for (const auto& [known, character] : kNamedReferences) {
    if (ascii::equal_ignoring_case(name, known)) {
      return Reference{static_cast<char32_t>(character), name.size()};
    }
  }
  return std::nullopt;
}

/// `text` starts with "#".
std::optional<Reference> numeric_reference(std::string_view text) {
  constexpr int kBeyondUnicode = 0x110000;
  const bool hex = text.size() > 1 && ascii::to_lower(text[1]) == 'x';
  const int radix = hex ? 16 : 10;
  const std::size_t first_digit = hex ? 2 : 1;

  int code = 0;
  std::size_t end = first_digit;
  for (; end < text.size(); ++end) {
    const int digit = ascii::hex_value(text[end]);
    if (digit < 0 || digit >= radix) break;
    // The cap keeps a long row of digits from overflowing: the largest step is 0x110000 · 16 + 15,
    // which fits an int. For `#x3a` the code goes from 3 to 3 · 16 + 10 = 58, a colon.
    code = std::min(code * radix + digit, kBeyondUnicode);
  }
  if (end == first_digit) return std::nullopt;
  // Zero, surrogates and codes beyond Unicode become the replacement character, but their digits
  // are still consumed.
  const bool valid = code != 0 && code < kBeyondUnicode && (code < 0xD800 || code > 0xDFFF);
  return Reference{valid ? static_cast<char32_t>(code) : utf8::replacement, end};
}

/// The text as a lenient parser might read it: in lower case, without blanks or controls.
std::string squeezed(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  // Goes by whole characters, so that blanks of several bytes are dropped too.
  for (const utf8::Char c : utf8::Chars(text)) {
    if (utf8::is_white_space(c.code) || utf8::is_control(c.code)) continue;
    for (const char byte : text.substr(c.offset, c.size)) result += ascii::to_lower(byte);
  }
  return result;
}

bool is_data_image(std::string_view url) {
  constexpr std::string_view kPrefix = "data:image/";
  if (!url.starts_with(kPrefix)) return false;
  // The prefix holds neither ";" nor ",", so `end` is never below its size. In
  // `data:image/png;base64,` it is 14, which leaves `png`; `svg+xml` matches no entry.
  const std::size_t end = url.find_first_of(";,");
  return end != npos &&
         std::ranges::count(kDataImageTypes, url.substr(kPrefix.size(), end - kPrefix.size())) > 0;
}

/// The first offset from `start` whose character is, or is not, white space or a comma.
std::size_t find_separator(std::string_view text, std::size_t start, bool separator) {
  while (start < text.size()) {
    const utf8::Char c = utf8::decode(text, start);
    if ((c.code == ',' || utf8::is_white_space(c.code)) == separator) return start;
    start = c.end();
  }
  return text.size();
}

bool css_tokens_clean(std::string_view css) {
  const std::string text = squeezed(css);
  return std::ranges::none_of(kUnsafeCss, [&](auto fragment) { return text.contains(fragment); });
}

/// Nothing when a comment is never closed.
std::optional<std::string> without_comments(std::string_view css) {
  std::string result;
  for (std::size_t open; (open = css.find("/*")) != npos;) {
    const std::size_t close = css.find("*/", open + 2);
    if (close == npos) return std::nullopt;
    result += css.substr(0, open);
    css.remove_prefix(close + 2);
  }
  return result += css;
}

}  // namespace

std::string decode_entities(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t ampersand; (ampersand = text.find('&')) != npos;) {
    result += text.substr(0, ampersand);
    text.remove_prefix(ampersand + 1);
    const auto reference = text.starts_with('#') ? numeric_reference(text) : named_reference(text);
    if (!reference) {
      // An unknown reference keeps its "&", which `url_is_safe` looks for, and the search goes on
      // behind it. Decoded characters are not scanned again.
      result += '&';
      continue;
    }
    utf8::append(result, reference->code);
    text.remove_prefix(reference->size);
    if (text.starts_with(';')) text.remove_prefix(1);
  }
  return result += text;
}

bool url_is_safe(std::string_view value, DataImages data_images) {
  const std::string text = squeezed(decode_entities(value));
  const std::string_view url = text;
  const std::size_t colon = url.find(':');
  // A colon ends a scheme only when none of these characters precedes it: in `a/b:c` it belongs to
  // the path.
  if (colon != npos && colon < url.find_first_of("/?#&")) {
    return std::ranges::count(kSafeSchemes, url.substr(0, colon)) > 0 ||
           (data_images == DataImages::Allowed && is_data_image(url));
  }
  // Browsers read any two slashes as the start of a host.
  const bool names_host = url.size() >= 2 && url.find_first_not_of("/\\") >= 2;
  // A reference that we do not know could stand for a colon.
  const bool may_hide_scheme = url.find('&') < colon;
  // `/a` passes with its single slash, while `//a` and `/\a` name a host. Without a colon `colon`
  // is `npos`, so any "&" left in the text refuses it.
  return !names_host && !may_hide_scheme;
}

bool srcset_is_safe(std::string_view value) {
  const std::string decoded = decode_entities(value);
  std::string_view rest = decoded;
  for (;;) {
    rest.remove_prefix(find_separator(rest, 0, false));
    if (rest.empty()) return true;
    // The first comma of a data URL belongs to it.
    const bool is_data = ascii::equal_ignoring_case(rest.substr(0, 5), "data:");
    // In `data:image/png;base64,AA 1x` the comma is at 21, so the search for the end starts at 22
    // and stops at 24. Without a comma the body starts at the end of the text, and all of it is
    // taken as the URL.
    const std::size_t body = is_data ? std::min(rest.find(','), rest.size() - 1) + 1 : 0;
    const std::size_t end = find_separator(rest, body, true);
    if (!url_is_safe(rest.substr(0, end), DataImages::Allowed)) return false;
    // Skips the descriptor: in `a.png 1x, b.png 2x` the URL ends at 5 and the rest starts at the
    // comma at 8.
    rest.remove_prefix(std::min(rest.find(',', end), rest.size()));
  }
}

bool css_is_inert(std::string_view css) {
  const std::optional<std::string> bare = without_comments(css);
  return bare && css_tokens_clean(css) && css_tokens_clean(*bare);
}

bool css_source_is_inert(std::string_view source) {
  // HTML decodes references in a style attribute but not in a style element, so passing both ways
  // serves either place.
  return css_is_inert(source) && css_is_inert(decode_entities(source));
}

}  // namespace weft::clipboard::html
