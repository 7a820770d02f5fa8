/*
 * Runs each language's highlighter, from value 0 up to `Diff`, over the same bytes and checks that
 * the tokens are bounded in number, ordered, non-empty and cut between characters.
 */
#include <cstdint>

#include "base/fatal.h"
#include "base/utf8.h"
#include "weft_kit/syntax/scan/scan.h"

using namespace weft_kit::syntax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto is_boundary = [&](std::size_t at) {
    return base::utf8::floor_boundary(text, at) == at;
  };
  for (int lang = 0; lang <= static_cast<int>(scan::Lang::Diff); ++lang) {
    const auto tokens = scan::highlight(static_cast<scan::Lang>(lang), text);
    base::require(tokens.size() <= kMaxTokens, "too many tokens");
    std::size_t reached = 0;
    for (const scan::Token& token : tokens) {
      // Tokens may touch but not overlap: after one that ends at 5, the next may start at 5.
      base::require(reached <= token.start && token.start < token.end, "a token is out of order");
      base::require(is_boundary(token.start) && is_boundary(token.end),
                    "a token splits a character");
      reached = token.end;
    }
    // Ends only rise, so checking the last one covers them all.
    base::require(reached <= size, "a token ends after the text");
  }
  return 0;
}
