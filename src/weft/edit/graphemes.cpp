#include "weft/edit/graphemes.h"

#include <array>
#include <cstdint>

#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include "base/fatal.h"
#include "base/utf8.h"
#include "base/wiping_string.h"

namespace weft::edit {
namespace {

UBreakIterator* character_breaker() {
  thread_local const icu::LocalUBreakIteratorPointer breaker([] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* opened = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    base::require(U_SUCCESS(status), "ICU has no rules for character boundaries");
    return opened;
  }());
  return breaker.getAlias();
}

/// The text around an offset as UTF-16. ICU could read the UTF-8 itself, but would keep pieces of
/// it, perhaps of a password, in buffers that we can't wipe.
class Window {
 public:
  Window(std::string_view text, std::size_t offset) {
    std::size_t at = base::utf8::floor_boundary(text, offset > reach ? offset - reach : 0);
    while (at < text.size() && at < offset + reach) {
      const base::utf8::Char character = base::utf8::decode(text, at);
      if (at <= offset) center_ = length_;
      offsets_[length_] = at;
      U16_APPEND_UNSAFE(units_, length_, character.code);
      at = character.end();
    }
    if (at <= offset) center_ = length_;
    offsets_[length_] = at;

    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(breaker_, units_.data(), length_, &status);
  }
  Window(const Window&) = delete;
  ~Window() { base::wipe(units_.data(), sizeof units_); }

  std::size_t following() const { return offsets_[ubrk_following(breaker_, center_)]; }
  std::size_t preceding() const { return offsets_[ubrk_preceding(breaker_, center_)]; }

 private:
  /// In bytes. It exceeds any real cluster, and holds a whole number of flags, whose halves pair up
  /// by counting.
  static constexpr std::size_t reach = 256;
  static constexpr std::size_t capacity = 2 * reach + 8;

  UBreakIterator* breaker_ = character_breaker();
  std::array<UChar, capacity> units_;
  std::array<std::size_t, capacity> offsets_;
  std::int32_t length_ = 0;
  std::int32_t center_ = 0;
};

/// Whether `offset` lies between two ASCII characters that can't form a cluster, or at an end.
bool is_plain_boundary(std::string_view text, std::size_t offset) {
  const auto is_plain = [&](std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) < 0x80 && text[at] != '\r');
  };
  return offset == 0 ? is_plain(0) : is_plain(offset - 1) && is_plain(offset);
}

}  // namespace

std::size_t next_char(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  return is_plain_boundary(text, offset + 1) ? offset + 1 : Window(text, offset).following();
}

std::size_t prev_char(std::string_view text, std::size_t offset) {
  offset = base::utf8::floor_boundary(text, offset);
  if (offset == 0) return 0;
  return is_plain_boundary(text, offset - 1) ? offset - 1 : Window(text, offset).preceding();
}

}  // namespace weft::edit
