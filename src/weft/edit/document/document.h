#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/wiping_string.h"
#include "weft/edit/document/model.h"

namespace weft::edit {

std::size_t count_newlines(std::string_view text);

/// One line of a document, without its line feed.
struct Paragraph {
  ByteRange range;
  Block block;
  /// The line feed before it is a break within one paragraph.
  bool soft_break = false;

  bool operator==(const Paragraph&) const = default;
};

/// Text that takes the place of a range.
struct Insertion {
  std::string_view text;
  std::span<const Mark> marks = {};
  /// Of the lines it adds. Without one they continue a code block, or else are paragraphs.
  std::optional<Block> block = {};
  bool soft_breaks = false;
};

/// Where two texts differ: `removed` bytes at `start` of the first gave way to `inserted` bytes
/// of the second.
struct TextChange {
  std::size_t start = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;

  std::string_view of(std::string_view first) const { return first.substr(start, removed); }
  std::string_view in(std::string_view second) const { return second.substr(start, inserted); }

  bool operator==(const TextChange&) const = default;
};

/// The content of an input: text and its formatting. Only a line feed ends a line, and an empty
/// text has one line.
struct Document {
  base::WipingString text;
  std::vector<MarkRange> marks = {};
  /// One per line, once normalised; a line without one is a paragraph.
  std::vector<Block> blocks = {};
  /// The lines that continue the paragraph before them.
  std::vector<std::size_t> soft_breaks = {};

  std::size_t line_of_byte(std::size_t offset) const;
  /// The line that holds `offset`, without its line feed.
  ByteRange line_around(std::size_t offset) const;
  Block block(std::size_t line) const { return line < blocks.size() ? blocks[line] : Block{}; }
  Block block_at(std::size_t offset) const { return block(line_of_byte(offset)); }
  bool is_soft_break(std::size_t line) const;
  std::vector<Paragraph> paragraphs() const;

  /// The range of the pill that has `offset` strictly inside it.
  std::optional<ByteRange> pill_around(std::size_t offset) const;
  /// The marks that text typed at `offset` takes from what precedes it.
  std::vector<Mark> inherited_marks_at(std::size_t offset) const;

  /// Replaces a range on character boundaries, carrying the formatting around it along. It needs a
  /// block per line, and leaves the marks and soft breaks to be normalised.
  void splice(ByteRange range, const Insertion& insertion);
  /// Gives each line one allowed block, sorts the soft breaks, and leaves only marks that are
  /// allowed, non-empty, on character boundaries, outside code blocks, merged and sorted.
  void normalize(const Allowed& allowed);
  /// The same for a document that already has a block per line, as a splice leaves it, without
  /// counting its lines again.
  void normalize_spliced(const Allowed& allowed);

  bool operator==(const Document&) const = default;
};

}  // namespace weft::edit
