/*
 * Keeps a text and its formatting in step while the text is edited. A splice works out from the
 * old text which lines join, applies that to the blocks, soft breaks and marks, and replaces the
 * text last. It can leave marks and soft breaks out of order, so a normalisation has to follow.
 * Line positions aren't stored: they are found by looking for line feeds, and blocks match lines
 * by index.
 */
#include "weft/edit/document/document.h"

#include <algorithm>
#include <utility>

#include "weft/edit/document/marks.h"

namespace weft::edit {
namespace {

/// The lines that a splice joins into one, and how many it adds after that one.
struct LineSplice {
  std::size_t first;
  std::size_t last;
  std::size_t added;
  /// The line whose block and soft break the joined line keeps.
  std::size_t survivor;
};

/// The line of `offset`, counted from the nearer end of a document with a block per line.
std::size_t line_from_nearer_end(const Document& document, std::size_t offset) {
  const std::string_view text = document.text.view();
  if (offset <= text.size() / 2) return document.line_of_byte(offset);
  return document.blocks.size() - 1 - count_newlines(text.substr(offset));
}

LineSplice plan_lines(const Document& document, ByteRange range, std::string_view inserted) {
  const std::string_view text = document.text.view();
  const std::size_t first = line_from_nearer_end(document, range.start);
  const std::size_t last = first + count_newlines(range.of(text));
  // Removing an empty line above a list item must leave the item an item.
  const bool removes_whole_lines =
      first < last && document.line_around(range.start).empty() && text[range.end - 1] == '\n';
  return {first, last, count_newlines(inserted), removes_whole_lines ? last : first};
}

void splice_blocks(std::vector<Block>& blocks, const LineSplice& lines,
                   std::optional<Block> added) {
  // A copy, as the survivor may be among the lines erased below.
  const Block joined = blocks[lines.survivor];
  blocks[lines.first] = joined;
  const auto line = [&](std::size_t number) {
    return blocks.begin() + static_cast<std::ptrdiff_t>(number);
  };
  blocks.insert(blocks.erase(line(lines.first + 1), line(lines.last + 1)), lines.added,
                added.value_or(joined.kind == BlockKind::Code ? joined : Block{}));
}

void splice_soft_breaks(std::vector<std::size_t>& breaks, const LineSplice& lines, bool soft) {
  for (std::size_t line : std::exchange(breaks, {})) {
    if (line < lines.first) breaks.push_back(line);
    if (line == lines.survivor) breaks.push_back(lines.first);
    if (line > lines.last) breaks.push_back(line - (lines.last - lines.first) + lines.added);
  }
  if (!soft) return;
  // These may follow higher numbers, so the list can be unsorted until it is normalised.
  for (std::size_t i = 1; i <= lines.added; ++i) breaks.push_back(lines.first + i);
}

void splice_marks(std::vector<MarkRange>& marks, ByteRange range, const Insertion& insertion) {
  if (marks.empty() && insertion.marks.empty()) return;
  marks = marks_around_splice(marks, range, insertion.text.size());
  const ByteRange inserted{range.start, range.start + insertion.text.size()};
  for (const Mark& mark : insertion.marks) {
    const auto continues_after = [&](const MarkRange& entry) {
      return entry.mark == mark && entry.range.start >= inserted.end;
    };
    if (mark.is_pill()) continue;
    // A line feed typed at 2 in bold [0, 4) leaves [0, 2) and [3, 5), and turns bold itself so
    // that they can merge again. With no equal mark further on, it stays plain.
    if (insertion.text == "\n" && std::ranges::none_of(marks, continues_after)) continue;
    marks.push_back({mark, inserted});
  }
}

/// The code lines, each with its line feed.
std::vector<ByteRange> code_ranges(const Document& document) {
  std::vector<ByteRange> ranges;
  if (std::ranges::count(document.blocks, BlockKind::Code, &Block::kind) == 0) return ranges;
  for (const Paragraph& line : document.paragraphs()) {
    if (line.block.kind == BlockKind::Code)
      ranges.push_back({line.range.start, line.range.end + 1});
  }
  return ranges;
}

}  // namespace

std::size_t count_newlines(std::string_view text) {
  // Runs of a fixed length, each summed in a byte, are what the compiler vectorises.
  constexpr std::size_t run = 128;
  std::size_t count = 0;
  for (; text.size() >= run; text.remove_prefix(run)) {
    // A byte counts to 255, so a run of 128 can't overflow it.
    unsigned char in_run = 0;
    for (std::size_t i = 0; i < run; ++i) in_run += text[i] == '\n';
    count += in_run;
  }
  return count + static_cast<std::size_t>(std::ranges::count(text, '\n'));
}

std::size_t Document::line_of_byte(std::size_t offset) const {
  return count_newlines(text.view().substr(0, offset));
}

ByteRange Document::line_around(std::size_t offset) const {
  const std::string_view all = text.view();
  const std::size_t feed_before = all.substr(0, offset).rfind('\n');
  // In "ab\ncd", offset 2 gives [0, 2) and offset 3 gives [3, 5). With no line feed ahead, `find`
  // returns npos, which the minimum turns into the end of the text.
  return {feed_before == all.npos ? 0 : feed_before + 1,
          std::min(all.find('\n', offset), all.size())};
}

bool Document::is_soft_break(std::size_t line) const {
  // Right only while the list is sorted, so not between a splice and its normalisation.
  return std::ranges::binary_search(soft_breaks, line);
}

std::vector<Paragraph> Document::paragraphs() const {
  std::vector<Paragraph> lines;
  // The `<=` gives an empty text its one line, and "a\n" a second, empty line [2, 2).
  for (std::size_t start = 0; start <= text.size(); start = lines.back().range.end + 1) {
    lines.push_back({line_around(start), block(lines.size()), is_soft_break(lines.size())});
  }
  return lines;
}

std::optional<ByteRange> Document::pill_around(std::size_t offset) const {
  for (const auto& [mark, range] : marks) {
    if (mark.is_pill() && range.strictly_contains(offset)) return range;
  }
  return std::nullopt;
}

std::vector<Mark> Document::inherited_marks_at(std::size_t offset) const {
  std::vector<Mark> inherited;
  if (offset == 0 || text.view()[offset - 1] == '\n') return inherited;
  for (const auto& [mark, range] : marks) {
    // Bold over [2, 5) carries on at 5 but not at 2.
    if (!mark.is_pill() && range.start < offset && offset <= range.end) inherited.push_back(mark);
  }
  return inherited;
}

void Document::splice(ByteRange range, const Insertion& insertion) {
  const LineSplice lines = plan_lines(*this, range, insertion.text);
  splice_blocks(blocks, lines, insertion.block);
  splice_soft_breaks(soft_breaks, lines, insertion.soft_breaks);
  splice_marks(marks, range, insertion);
  text.replace(range.start, range.size(), insertion.text);
}

void Document::normalize(const Allowed& allowed) {
  blocks.resize(count_newlines(text.view()) + 1);
  normalize_spliced(allowed);
}

void Document::normalize_spliced(const Allowed& allowed) {
  for (Block& line : blocks) {
    // Comes before `code_ranges` below, so that a line which stops being code here keeps its
    // marks.
    if (!allowed.blocks.contains(line.kind)) line = {};
    line.level = line.is_list() ? std::min(line.level, Block::kMaxLevel) : 0;
  }

  std::ranges::sort(soft_breaks);
  soft_breaks.erase(std::unique(soft_breaks.begin(), soft_breaks.end()), soft_breaks.end());
  std::erase_if(soft_breaks, [&](std::size_t line) { return line == 0 || line >= blocks.size(); });

  if (!marks.empty())
    marks = normalize_marks(marks, text.view(), allowed.marks, code_ranges(*this));
}

}  // namespace weft::edit
