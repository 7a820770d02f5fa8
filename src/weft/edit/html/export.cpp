/*
 * Writes a range of a document as HTML. The range is first cut into clipped lines, which are
 * grouped into blocks, and each line is then cut into pieces that carry the same marks. List
 * elements stay open from one item to the next, and are closed when a block outside lists follows
 * or the text ends.
 */
#include <algorithm>
#include <ranges>
#include <span>
#include <utility>

#include "weft/edit/html/html.h"

namespace weft::edit::html {
namespace {

std::string_view tag_name(MarkKind kind) {
  constexpr std::string_view names[] = {"strong", "em", "u", "s", "code", "a", "span"};
  // The names are indexed by the value of the kind, so their order must follow the declaration of
  // `MarkKind`.
  return names[std::to_underlying(kind)];
}

std::string_view list_name(BlockKind kind) {
  return kind == BlockKind::OrderedList ? "ol" : "ul";
}

struct BlockMarkup {
  std::string_view start;
  std::string_view between_lines;
  std::string_view end;
};

BlockMarkup markup_of(BlockKind kind) {
  if (kind == BlockKind::Paragraph) return {"<p>", "<br>", "</p>"};
  if (kind == BlockKind::Quote) return {"<blockquote>", "<br>", "</blockquote>"};
  if (kind == BlockKind::Code) return {"<pre><code>", "\n", "</code></pre>"};
  return {"<li>", "<br>", "</li>"};
}

/// The lines that a range meets, clipped to it. An empty one counts if it lies inside.
std::vector<Paragraph> lines_in(const Document& document, ByteRange range) {
  std::vector<Paragraph> lines;
  for (Paragraph line : document.paragraphs()) {
    const ByteRange clipped{std::max(line.range.start, range.start),
                            std::min(line.range.end, range.end)};
    // For a range of 2 to 5 over "ab\ncd", the first line is clipped to 2 to 2 and dropped, as the
    // range only touches its end.
    if (clipped.empty() && !range.covers(line.range)) continue;
    line.range = clipped;
    lines.push_back(line);
  }
  return lines;
}

class Exporter {
 public:
  explicit Exporter(const Document& document) : document_(document) {}

  std::string run(std::span<const Paragraph> lines) && {
    while (!lines.empty()) {
      const Block block = lines.front().block;
      const auto continues = [&](const Paragraph& line) {
        // A soft break keeps a line in its block. Code lines need none: neighbouring ones with
        // equal blocks share one `pre`.
        return line.block == block && (line.soft_break || block.kind == BlockKind::Code);
      };
      const auto end = std::find_if_not(lines.begin() + 1, lines.end(), continues);
      write_block(block, {lines.begin(), end});
      lines = {end, lines.end()};
    }
    close_lists(0);
    return std::move(out_);
  }

 private:
  void open(std::string_view name) { out_.append("<").append(name).append(">"); }
  void close(std::string_view name) { out_.append("</").append(name).append(">"); }

  void write_block(Block block, std::span<const Paragraph> lines) {
    block.is_list() ? enter_list(block) : close_lists(0);
    const BlockMarkup markup = markup_of(block.kind);
    out_ += markup.start;
    for (const Paragraph& line : lines) {
      if (&line != &lines.front()) out_ += markup.between_lines;
      write_inline(line.range);
    }
    out_ += markup.end;
  }

  /// A nested list follows the item before it instead of standing inside it.
  void enter_list(Block item) {
    const std::size_t depth = item.level + 1u;
    // Deeper lists go first, so that at equal size the innermost list is the one at this item's
    // depth and its kind can be compared.
    close_lists(depth);
    if (lists_.size() == depth && lists_.back() != item.kind) close_lists(depth - 1);
    while (lists_.size() < depth) {
      // Skipped levels copy the list around them: with one `ul` open, an ordered item at level 2
      // opens another `ul` and then an `ol`.
      const bool is_intermediate = !lists_.empty() && lists_.size() + 1 < depth;
      lists_.push_back(is_intermediate ? lists_.back() : item.kind);
      open(list_name(lists_.back()));
    }
  }

  void close_lists(std::size_t depth) {
    for (; lists_.size() > depth; lists_.pop_back()) close(list_name(lists_.back()));
  }

  /// Only a pill that lies wholly inside the range is written as one.
  void write_inline(ByteRange range) {
    std::size_t at = range.start;
    for (const auto& [mark, covered] : document_.marks) {
      // A pill the range cuts through is passed over here, and its text goes out with the ordinary
      // text around it. `at` only moves forward, so pills have to come in text order.
      if (!mark.is_pill() || !range.covers(covered)) continue;
      write_marked({at, covered.start});
      open(mark);
      write_marked(covered);
      close(tag_name(mark.kind));
      at = covered.end;
    }
    write_marked({at, range.end});
  }

  /// Cuts the range wherever a mark starts or ends, and opens each piece's marks afresh.
  void write_marked(ByteRange range) {
    std::vector<const MarkRange*> marks;
    std::vector<std::size_t> cuts{range.start, range.end};
    for (const MarkRange& entry : document_.marks) {
      if (entry.mark.is_pill() || !entry.range.overlaps(range)) continue;
      marks.push_back(&entry);
      cuts.push_back(std::max(entry.range.start, range.start));
      cuts.push_back(std::min(entry.range.end, range.end));
    }
    // A fixed order of kinds nests the tags alike in every piece; marks of one kind keep the
    // document's order.
    std::ranges::stable_sort(marks, {}, [](const MarkRange* entry) { return entry->mark.kind; });
    std::ranges::sort(cuts);
    // With strong over 0 to 4 and emphasis over 2 to 6, the cuts give 0 to 2 strong, 2 to 4 both,
    // and 4 to 6 emphasis. Equal cuts yield no piece.
    for (std::size_t i = 1; i < cuts.size(); ++i) {
      if (cuts[i - 1] < cuts[i]) write_piece({cuts[i - 1], cuts[i]}, marks);
    }
  }

  void write_piece(ByteRange piece, std::span<const MarkRange* const> marks) {
    for (const MarkRange* entry : marks) {
      // Every edge of these marks is a cut, so a mark either covers the whole piece or none of it.
      if (entry->range.covers(piece)) open(entry->mark);
    }
    escape_html(piece.of(document_.text.view()), out_);
    // Closing in reverse order keeps the tags properly nested.
    for (const MarkRange* entry : std::views::reverse(marks)) {
      if (entry->range.covers(piece)) close(tag_name(entry->mark.kind));
    }
  }

  void open(const Mark& mark) {
    if (mark.kind != MarkKind::Link && !mark.is_pill()) return open(tag_name(mark.kind));
    out_ += mark.is_pill() ? "<span data-pill=\"" : "<a href=\"";
    escape_html(mark.text, out_);
    out_ += "\">";
  }

  const Document& document_;
  std::string out_;
  // The kinds of the list elements now open, outermost first; its size is the depth.
  std::vector<BlockKind> lists_;
};

}  // namespace

std::string serialize_html(const Document& document, ByteRange range) {
  return Exporter(document).run(lines_in(document, range));
}

}  // namespace weft::edit::html
