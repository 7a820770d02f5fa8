#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/fatal.h"
#include "weft/services/clipboard/html/sanitize.h"

using weft::clipboard::html::sanitize_html;

/// The names of the elements that the markup opens, in lower case, read as a browser reads them:
/// from a letter after "<" up to a blank, "/" or ">".
std::vector<std::string> opened_elements(std::string_view markup) {
  std::vector<std::string> names;
  for (std::size_t at = 0; (at = markup.find('<', at)) != std::string_view::npos;) {
    const std::size_t start = ++at;
    if (at == markup.size() || !base::ascii::is_alpha(markup[at])) continue;
    at = std::min(markup.find_first_of(" \t\n\f\r/>", at), markup.size());
    names.push_back(base::ascii::to_lower(markup.substr(start, at - start)));
  }
  return names;
}

/// What sanitised markup holds is in its normal form, so a second pass must find nothing to do,
/// and none of the elements that run or embed may survive.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const std::string once = sanitize_html(source);
  base::require(once.size() <= 6 * source.size() + 16, "the output grew without bound");
  base::require(sanitize_html(once) == once, "a second pass changed sanitised markup");
  constexpr std::string_view kDangerous[] = {"script", "iframe", "object", "embed", "svg", "base"};
  for (const std::string& name : opened_elements(once)) {
    base::require(std::ranges::find(kDangerous, name) == std::end(kDangerous),
                  "a dangerous element survived");
  }
  return 0;
}
