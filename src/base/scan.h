// Reading syntax from the front of a text, a piece at a time.
#pragma once

#include <algorithm>
#include <string_view>

namespace base {

/// Removes from the front of `text` the bytes that satisfy `wanted`, and returns them.
template <class Predicate>
std::string_view take_while(std::string_view& text, Predicate wanted) {
  const std::string_view taken(text.begin(), std::ranges::find_if_not(text, wanted));
  text.remove_prefix(taken.size());
  return taken;
}

}  // namespace base
