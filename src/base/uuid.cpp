#include "base/uuid.h"

#include <algorithm>
#include <cerrno>

#include <sys/mman.h>
#include <sys/random.h>

#include "base/ascii.h"
#include "base/fatal.h"

namespace base {
namespace {

constexpr std::size_t hyphens[] = {8, 13, 18, 23};

/// Random bytes drawn from the kernel a page at a time, for ids, of which each agent call takes
/// one or more. The page reads as zeros in a child after a fork, and a page of zeros is empty, so
/// no two processes hand out the same ids. Where the kernel can't wipe it, every id is drawn
/// alone.
class RandomPool {
 public:
  RandomPool() {
    void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    if (madvise(page, size, MADV_WIPEONFORK) != 0) {
      munmap(page, size);
      return;
    }
    page_ = static_cast<Page*>(page);
  }
  RandomPool(const RandomPool&) = delete;
  ~RandomPool() {
    if (page_) munmap(page_, size);
  }

  void take(std::span<std::uint8_t> bytes) {
    if (!page_ || bytes.size() > sizeof page_->bytes) return fill_random(bytes);
    if (page_->used == 0 || page_->used + bytes.size() > sizeof page_->bytes) {
      fill_random(page_->bytes);
      page_->used = 0;
    }
    const auto unused = std::span(page_->bytes).subspan(page_->used, bytes.size());
    std::ranges::copy(unused, bytes.begin());
    std::ranges::fill(unused, 0);
    // Never 0 once bytes have been taken, so that only a fresh or wiped page reads as empty.
    page_->used += bytes.size();
  }

 private:
  static constexpr std::size_t size = 4096;
  struct Page {
    std::size_t used;
    std::uint8_t bytes[size - sizeof(std::size_t)];
  };

  Page* page_ = nullptr;
};

}  // namespace

void fill_random(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t filled = getrandom(bytes.data(), bytes.size(), 0);
    require(filled >= 0 || errno == EINTR, "the system's random generator failed");
    if (filled > 0) bytes = bytes.subspan(filled);
  }
}

Uuid Uuid::random() {
  thread_local RandomPool pool;
  Uuid id;
  pool.take(id.bytes);
  id.bytes[6] = (id.bytes[6] & 0x0F) | 0x40;
  id.bytes[8] = (id.bytes[8] & 0x3F) | 0x80;
  return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  std::string digits(text);
  if (text.size() == 36) {
    for (std::size_t at : hyphens) {
      if (text[at] != '-') return std::nullopt;
    }
    std::erase(digits, '-');
  }
  if (digits.size() != 32) return std::nullopt;
  Uuid id;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int digit = ascii::hex_value(digits[i]);
    if (digit < 0) return std::nullopt;
    id.bytes[i / 2] = id.bytes[i / 2] << 4 | digit;
  }
  return id;
}

std::string Uuid::text() const {
  constexpr std::string_view digits = "0123456789abcdef";
  // Where each byte's two digits go, around the hyphens.
  constexpr std::uint8_t places[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  std::string text(36, '-');
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    text[places[index]] = digits[bytes[index] >> 4];
    text[places[index] + 1] = digits[bytes[index] & 15];
  }
  return text;
}

}  // namespace base
