#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "weft/core/block.h"
#include "weft/core/color.h"

// The plain values of the edit model. Every position is a byte offset into UTF-8 text.
namespace weft::edit {

/// The bytes [start, end).
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;

  constexpr bool empty() const { return start >= end; }
  constexpr std::size_t size() const { return end - start; }
  constexpr bool covers(ByteRange other) const { return start <= other.start && other.end <= end; }
  /// Touching doesn't count, but an empty range strictly inside the other does.
  constexpr bool overlaps(ByteRange other) const { return start < other.end && other.start < end; }
  constexpr bool strictly_contains(std::size_t at) const { return start < at && at < end; }
  constexpr std::string_view of(std::string_view text) const { return text.substr(start, size()); }

  bool operator==(const ByteRange&) const = default;
};

/// Up to two ranges, held in place: a range as displayed around a composition.
class DisplayPieces {
 public:
  using value_type = ByteRange;
  using const_iterator = const ByteRange*;

  void push_back(ByteRange piece) { pieces_[count_++] = piece; }

  const ByteRange* begin() const { return pieces_; }
  const ByteRange* end() const { return pieces_ + count_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const ByteRange& front() const { return pieces_[0]; }

 private:
  ByteRange pieces_[2];
  std::size_t count_ = 0;
};

enum class MarkKind : std::uint8_t { Bold, Italic, Underline, Strike, Code, Link, Pill };

/// Inline formatting. A pill is an atomic chip: the caret never enters it, and edits take it whole.
struct Mark {
  MarkKind kind = MarkKind::Bold;
  std::string text = {};  ///< a link's target or a pill's label

  static Mark link(std::string_view target) { return {MarkKind::Link, std::string(target)}; }
  static Mark pill(std::string_view label) { return {MarkKind::Pill, std::string(label)}; }

  bool is_pill() const { return kind == MarkKind::Pill; }

  bool operator==(const Mark&) const = default;
};

struct MarkRange {
  Mark mark;
  ByteRange range;

  bool operator==(const MarkRange&) const = default;
};

struct Pill {
  ByteRange range;
  std::string label;

  bool operator==(const Pill&) const = default;
};

/// A set of mark kinds or of block kinds.
template <class Kind>
class KindSet {
 public:
  constexpr KindSet() = default;
  constexpr KindSet(std::initializer_list<Kind> kinds) {
    for (Kind kind : kinds) bits_ |= bit(kind);
  }
  static constexpr KindSet all() {
    KindSet set;
    set.bits_ = ~0u;
    return set;
  }

  constexpr bool contains(Kind kind) const { return (bits_ & bit(kind)) != 0; }

  bool operator==(const KindSet&) const = default;

 private:
  static constexpr unsigned bit(Kind kind) { return 1u << static_cast<unsigned>(kind); }

  unsigned bits_ = 0;
};

/// The formatting that an input accepts.
struct Allowed {
  KindSet<MarkKind> marks = KindSet<MarkKind>::all();
  KindSet<BlockKind> blocks = KindSet<BlockKind>::all();

  bool operator==(const Allowed&) const = default;
};

/// How the input that shows a model treats lines.
enum class InputMode : std::uint8_t {
  Plain,  ///< not shown by an input yet
  SingleLine,
  MultiLine,
};

/// The colours that rich text is drawn with.
struct RichStyle {
  std::optional<Color> code_color = {};
  std::optional<Color> list_marker_color = {};
  Color code_background = {0.146533f, 0.16829f, 0.207154f, 0.16f};
  Color block_background = {0.108639f, 0.126546f, 0.158861f, 0.12f};
  Color link_color = {0.044123f, 0.334699f, 0.922464f, 1};
  Color quote_bar_color = {0.16334f, 0.222419f, 0.315233f, 0.45f};

  bool operator==(const RichStyle&) const = default;
};

}  // namespace weft::edit
