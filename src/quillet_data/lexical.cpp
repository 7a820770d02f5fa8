#include "quillet_data/lexical.h"

#include <algorithm>

namespace quillet_data {

std::size_t line_comment_size(const LexicalTraits& traits, std::string_view text) {
  const auto is_blank_or_control = [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '\x7F';
  };
  const bool starts = (traits.hash_comments && text.starts_with('#')) ||
                      (text.starts_with("--") && (!traits.dashes_need_blank || text.size() == 2 ||
                                                  is_blank_or_control(text[2])));
  if (!starts) return 0;
  return std::min(text.find_first_of(traits.line_comment_ends), text.size());
}

bool starts_executable_comment(const LexicalTraits& traits, std::string_view text) {
  return traits.executable_comments && (text.starts_with("/*!") || text.starts_with("/*M!"));
}

std::size_t block_comment_size(const LexicalTraits& traits, std::string_view text) {
  int depth = 1;
  for (std::size_t at = 2; at + 1 < text.size(); ++at) {
    const std::string_view pair = text.substr(at, 2);
    if (pair == "*/") {
      if (--depth == 0) return at + 2;
      ++at;
    } else if (pair == "/*" && traits.nested_block_comments) {
      ++depth;
      ++at;
    }
  }
  return std::string_view::npos;
}

}  // namespace quillet_data
