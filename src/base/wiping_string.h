#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

/// Zeroes memory in a way the optimiser can't remove.
void wipe(void* bytes, std::size_t size);
/// Zeroes a string's whole buffer and empties it.
void wipe(std::string& text);

/// Text for secrets: no buffer it has used is freed, nor any byte removed, without being zeroed.
class WipingString {
 public:
  WipingString() = default;
  explicit WipingString(std::string_view text) { append(text); }
  WipingString(const WipingString& other) : WipingString(other.view()) {}
  WipingString(WipingString&&) noexcept = default;
  WipingString& operator=(WipingString other) noexcept {
    bytes_.swap(other.bytes_);
    return *this;
  }
  ~WipingString() { wipe(bytes_.data(), bytes_.size()); }

  const char* c_str() const { return bytes_.empty() ? "" : bytes_.data(); }
  std::size_t size() const { return bytes_.empty() ? 0 : bytes_.size() - 1; }
  bool empty() const { return size() == 0; }
  std::string_view view() const { return {c_str(), size()}; }

  /// Replaces up to `count` bytes at `offset`. `text` may point into this string.
  void replace(std::size_t offset, std::size_t count, std::string_view text);
  void append(std::string_view text) { replace(size(), 0, text); }
  void insert(std::size_t offset, std::string_view text) { replace(offset, 0, text); }
  void erase(std::size_t offset, std::size_t count) { replace(offset, count, {}); }
  void clear() { *this = {}; }

  bool operator==(const WipingString& other) const { return view() == other.view(); }

 private:
  /// Ends with a NUL. Past it, up to its capacity, lie only zeros or bytes never written, so an
  /// edit that fits is made in place; one that doesn't moves to a buffer with room to spare.
  std::vector<char> bytes_;
};

}  // namespace base
