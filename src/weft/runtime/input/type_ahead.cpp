/*
 * Keeps the lowercased text between calls, drops it when more than a second has passed since the
 * last one, and searches the labels once around with it.
 */
#include "weft/runtime/input/type_ahead.h"

#include "base/utf8.h"

namespace weft::runtime {

std::optional<std::size_t> TypeAhead::select(std::span<const std::string_view> labels,
                                             std::size_t current, std::string_view typed,
                                             double now) {
  constexpr double kPause = 1.0;
  if (now - typed_at_ > kPause) clear();
  typed_at_ = now;
  typed_ += base::utf8::to_lower(typed);
  if (typed_.empty()) return std::nullopt;

  const base::utf8::Char first = base::utf8::decode(typed_, 0);
  bool cycles = true;
  for (base::utf8::Char each : base::utf8::Chars(typed_)) cycles &= each.code == first.code;

  const std::string_view prefix =
      std::string_view(typed_).substr(0, cycles ? first.size : typed_.size());
  // Typing "a" twice gives "aa", so the prefix is "a" and the search starts after `current`,
  // reaching `current` last. "ab" searches from the top.
  const std::size_t start = cycles ? current + 1 : 0;
  for (std::size_t step = 0; step < labels.size(); ++step) {
    const std::size_t position = (start + step) % labels.size();
    if (base::utf8::to_lower(labels[position]).starts_with(prefix)) return position;
  }
  return std::nullopt;
}

}  // namespace weft::runtime
