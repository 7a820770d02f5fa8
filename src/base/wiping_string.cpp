#include "base/wiping_string.h"

#include <algorithm>
#include <cstring>
#include <functional>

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
  const std::size_t old_size = size();
  count = std::min(count, old_size - offset);
  const std::size_t new_size = old_size - count + text.size();
  const std::less<const char*> precedes;
  const bool own_text = !text.empty() && !precedes(text.data(), bytes_.data()) &&
                        precedes(text.data(), bytes_.data() + bytes_.capacity());
  if (!own_text && !bytes_.empty() && new_size + 1 <= bytes_.capacity()) {
    // Within the capacity, neither growing nor shrinking moves the buffer.
    if (new_size > old_size) bytes_.resize(new_size + 1);
    char* data = bytes_.data();
    std::memmove(data + offset + text.size(), data + offset + count, old_size - offset - count + 1);
    if (!text.empty()) std::memcpy(data + offset, text.data(), text.size());
    if (new_size < old_size) {
      wipe(data + new_size + 1, old_size - new_size);
      bytes_.resize(new_size + 1);
    }
    return;
  }

  const std::string_view before = view().substr(0, offset);
  const std::string_view after = view().substr(offset + count);
  WipingString edited;
  // Room for a few more edits of a long text, which would otherwise each copy all of it.
  edited.bytes_.reserve(new_size + 1 + new_size / 8);
  // Appended rather than zeroed first and then written, which would write a long text twice.
  for (std::string_view piece : {before, text, after}) {
    edited.bytes_.insert(edited.bytes_.end(), piece.begin(), piece.end());
  }
  edited.bytes_.push_back('\0');
  *this = std::move(edited);
}

}  // namespace base
