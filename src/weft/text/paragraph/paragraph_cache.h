#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "weft/text/layout.h"
#include "weft/text/paragraph/stacking.h"
#include "weft/text/request.h"

namespace weft::text {

class Shaper;

/// Lays a long text out paragraph by paragraph, and keeps the paragraphs until the next such text,
/// so that a keystroke in an editor shapes one paragraph again, not all of them. Where no line
/// depends on another paragraph, each paragraph keeps its lines too, and only the edited one is
/// broken again. The result is the layout that the whole text would have had.
///
/// The last two such layouts are remembered as well. Once nobody holds one any more, its deleter
/// hands its arrays back, and the next text is written into their memory: around an edit, only
/// the paragraphs between the unchanged ones at either end are copied in, and those after them
/// are moved along. The layout handed out is always a new object, so nothing keyed by a layout's
/// address ever sees one change. A text stacked with no such memory leaves a twin of its arrays
/// for its first edit, since its own layout is still held then.
class ParagraphCache {
 public:
  ParagraphCache();

  /// Short texts, and those with pills, are shaped and broken whole.
  LayoutRef lay_out(Shaper& shaper, const LayoutRequest& request);
  void clear();

  /// How many of the layouts so far were written around the paragraphs of an earlier one.
  std::uint64_t spliced() const { return spliced_; }
  /// How many paragraphs the last long text had to look up by their content: the others it
  /// took from the text before by their place before or after what changed.
  std::size_t keyed() const { return keyed_; }

 private:
  struct Kept {
    std::shared_ptr<const ShapedText> shaped;
    /// The paragraph's own lines, broken as `breaking` says; null until they are asked for.
    LayoutRef lines;
    std::uint64_t breaking = 0;
    /// The last text, counting from 1, whose paragraphs included this one.
    std::uint64_t used = 0;
  };

  /// The last long text, so that the next one can find its unchanged paragraphs by their place.
  struct Last {
    std::string text;
    std::vector<Span> spans;
    std::uint64_t setting = 0;
    /// Its paragraphs' starts, and what each one was kept as.
    std::vector<std::uint32_t> starts;
    std::vector<Kept*> kept;
    std::vector<std::uint64_t> keys;
  };

  using Piece = stacking::Piece;

  /// A text stacked from its paragraphs' own lines. Its arrays are with whoever holds its
  /// layout, until they come back.
  struct Whole {
    std::vector<Piece> pieces;
    /// What beside the paragraphs decides the lines: style, scale, width and alignment.
    std::uint64_t setting = 0;
    /// When it was made, counting layouts stacked from 1; 0 for none.
    std::uint64_t made = 0;
  };

  /// The arrays of one stacked layout, once both its shaping and its lines are back.
  struct Arrays {
    ShapedText shaped;
    std::vector<Line> lines;
    std::vector<LineItem> items;
  };
  class Returns;

  /// A copy of the arrays of a text stacked without memory to reuse, for its first edit, while
  /// its own layout is still held.
  struct Twin {
    ShapedText shaped;
    std::vector<LineItem> items;
    std::vector<Piece> pieces;
    std::uint64_t setting = 0;
  };

  struct Stacked;
  LayoutRef stack(const Stacked& stacked, const LayoutRequest& request);

  /// By content key. Paragraphs that the last text did without are swept out now and then.
  std::unordered_map<std::uint64_t, Kept> paragraphs_;
  std::optional<Last> last_;
  /// The memory of the one before it, for the next text.
  Last next_;
  std::uint64_t texts_ = 0;
  std::size_t keyed_ = 0;
  std::array<Whole, 2> wholes_;
  /// Shared with the deleters of the layouts handed out, which may outlive the cache.
  std::shared_ptr<Returns> returns_;
  std::optional<Twin> twin_;
  /// Whether no layout was free since the last twin was made.
  bool layouts_held_ = false;
  std::uint64_t made_ = 0;
  std::uint64_t spliced_ = 0;
};

}  // namespace weft::text
