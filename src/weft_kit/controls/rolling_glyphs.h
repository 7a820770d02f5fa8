#pragma once

// Which graphemes of a rolling text survive a change of it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace weft_kit::rolling_text {

using Graphemes = std::span<const std::string>;

/// For each grapheme of `after`, the one of `before` that it continues, if any.
std::vector<std::optional<std::size_t>> diff(Graphemes before, Graphemes after, bool numeric);

struct Glyph {
  std::string text;
  /// Never reused under one key.
  std::uint64_t id = 0;
  /// New in a text that was shown before.
  bool rolls = false;
};

struct Change {
  std::vector<Glyph> glyphs;
  /// The value went down.
  bool reversed = false;
};

/// Remembers the text last shown under each key, forgetting the oldest when there are too many.
class Store {
 public:
  Change keys(const std::string& key, std::string_view text, bool numeric,
              std::optional<double> value);

  std::size_t size() const { return memories_.size(); }
  /// An estimate.
  std::size_t bytes() const { return bytes_; }

 private:
  struct Memory {
    std::vector<std::string> graphemes;
    std::vector<std::uint64_t> ids;
    std::uint64_t last_id = 0;
    std::optional<double> last_value;
    std::uint64_t tick = 0;
    std::size_t bytes = 0;
  };

  void evict();

  std::unordered_map<std::string, Memory> memories_;
  std::uint64_t tick_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace weft_kit::rolling_text
