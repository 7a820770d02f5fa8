#include <cstdint>
#include <string>

#include "base/ascii.h"
#include "base/fatal.h"
#include "weft/services/clipboard/sanitize.h"

using weft::clipboard::html::sanitize_html;

/// What sanitised markup holds is in its normal form, so a second pass must find nothing to do,
/// and none of the elements that run or embed may survive in any case of letters.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const std::string once = sanitize_html(source);
  base::require(once.size() <= 6 * source.size() + 16, "the output grew without bound");
  base::require(sanitize_html(once) == once, "a second pass changed sanitised markup");
  const std::string lower = base::ascii::to_lower(once);
  for (const std::string_view tag : {"<script", "<iframe", "<object", "<embed", "<svg", "<base"}) {
    base::require(lower.find(tag) == std::string::npos, "a dangerous element survived");
  }
  return 0;
}
