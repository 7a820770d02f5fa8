/*
 * Feeds arbitrary bytes to the RTF reader and checks any HTML it returns, while a refusal ends the
 * run as a pass. The result must fit the size bound, be valid UTF-8 and then satisfy a small
 * stack-based tag checker, which knows only the few elements the reader may write.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "base/utf8.h"
#include "weft/services/clipboard/html/sanitize.h"
#include "weft/services/clipboard/rtf/to_html.h"

using weft::clipboard::rtf::to_html;

/// Whether the markup is only the elements the reader writes, each closed inside the one around
/// it, with text whose every "&" begins a reference and which holds no "<" or ">".
bool is_well_formed(std::string_view html) {
  constexpr std::string_view kReferences[] = {"&amp;", "&lt;", "&gt;", "&quot;"};
  // Names of the elements still open, outermost first. They are views into `html`, so nothing is
  // copied.
  std::vector<std::string_view> open;
  for (std::size_t at = 0; at < html.size();) {
    const char c = html[at];
    if (c == '>') return false;
    if (c == '&') {
      const auto known = [&](std::string_view reference) {
        return html.substr(at).starts_with(reference);
      };
      if (!std::ranges::any_of(kReferences, known)) return false;
      // Only the "&" is stepped over; the rest of the reference then passes as plain text.
      ++at;
      continue;
    }
    if (c != '<') {
      ++at;
      continue;
    }
    const std::size_t end = html.find('>', at);
    if (end == std::string_view::npos) return false;
    std::string_view tag = html.substr(at + 1, end - at - 1);
    at = end + 1;
    if (tag == "br") continue;
    // A closing tag must name the innermost open element: in "<p><b>x</p></b>" the "</p>" fails,
    // because "b" is on top.
    if (tag.starts_with('/')) {
      if (open.empty() || open.back() != tag.substr(1)) return false;
      open.pop_back();
      continue;
    }
    if (tag.starts_with("a href=\"")) {
      if (!tag.ends_with('"') || tag.substr(8, tag.size() - 9).find('"') != tag.npos) return false;
      // The address is dropped so that a later "</a>" matches the name on the stack.
      tag = "a";
    }
    constexpr std::string_view kElements[] = {"p", "a", "b", "i", "u", "s"};
    if (std::ranges::find(kElements, tag) == std::end(kElements)) return false;
    // Paragraphs hold the rest, and never each other.
    if ((tag == "p") != open.empty()) return false;
    open.push_back(tag);
  }
  return open.empty();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> html = to_html(source);
  if (!html) return 0;
  base::require(html->size() <= weft::clipboard::html::kMaxMarkupBytes,
                "the HTML outgrew its bound");
  base::require(base::utf8::is_valid(*html), "the HTML is not UTF-8");
  base::require(is_well_formed(*html), "the HTML is not as the reader writes it");
  return 0;
}
