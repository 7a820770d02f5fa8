#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "weft/core/block.h"
#include "weft/core/span.h"
#include "weft/core/text_revision.h"
#include "weft/core/text_style.h"

namespace weft::text {

/// `Start` and `End` follow each paragraph's own direction.
enum class Align : std::uint8_t { Start, End, Left, Center, Right, Justify };

/// Everything that decides how a text is laid out. It borrows all it names, for one call.
struct LayoutRequest {
  /// Any bytes: what is not UTF-8 shows as replacement characters.
  std::string_view text;
  const TextStyle& style;
  /// Device pixels per point.
  float scale = 1;
  /// Already flattened.
  std::span<const Span> spans{};
  /// One for each line feed-separated paragraph.
  std::span<const Block> blocks{};
  std::span<const PillChip> pills{};
  /// The wrapping width in device pixels; absent for no wrapping.
  std::optional<float> max_width{};
  Align align = Align::Start;
  /// Lets a word that does not fit break between any two graphemes.
  bool break_anywhere = false;
  /// False for concealed text, of which the text system then keeps nothing.
  bool cacheable = true;
  /// What `content_key` gave for this request earlier; saves hashing the text again.
  std::optional<std::uint64_t> key{};
  /// Names the text where an editor made it, which then neither needs hashing nor comparing
  /// with the last.
  std::optional<TextRevision> revision{};
  /// What holds the text, where something shares it, for a cache that keeps it past the call.
  std::shared_ptr<const void> text_owner{};
};

}  // namespace weft::text
