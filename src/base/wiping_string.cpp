#include "base/wiping_string.h"

#include <algorithm>
#include <cstring>

#include "base/fatal.h"

namespace base {

void wipe(void* bytes, std::size_t size) {
  if (size > 0) explicit_bzero(bytes, size);
}

void wipe(std::string& text) {
  text.resize(text.capacity());
  wipe(text.data(), text.size());
  text.clear();
}

void WipingString::replace(std::size_t offset, std::size_t count, std::string_view text) {
  require(offset <= size(), "an edit starts past the end of the text");
  std::string_view before = view().substr(0, offset);
  std::string_view after = view().substr(offset + std::min(count, size() - offset));

  WipingString edited;
  edited.bytes_.resize(before.size() + text.size() + after.size() + 1);
  char* out = edited.bytes_.data();
  for (std::string_view piece : {before, text, after}) out += piece.copy(out, piece.size());
  *this = std::move(edited);
}

}  // namespace base
