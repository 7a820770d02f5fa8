#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "weft/core/block.h"
#include "weft/core/span.h"
#include "weft/core/text_revision.h"
#include "weft/core/text_style.h"

namespace weft::text {

/// `Start` and `End` follow each paragraph's own direction.
enum class Align : std::uint8_t { Start, End, Left, Center, Right, Justify };

/// Characters that a text shows as marks of their own, such as the name of a direction override,
/// rather than doing what they would: each mark is laid out as one grapheme of left-to-right
/// text in the byte range of its character, which it stands for to the caret and to selection.
class CharacterMarks {
 public:
  /// The mark for a character, or empty for one that is shown as it is. Any thread.
  virtual std::string mark_for(char32_t code) const = 0;

 protected:
  ~CharacterMarks() = default;
};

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
  /// Lives as long as the program, so that it can stand in a text's key by its address.
  const CharacterMarks* marks = nullptr;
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
