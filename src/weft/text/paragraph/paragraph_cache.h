#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "weft/text/layout.h"
#include "weft/text/request.h"

namespace weft::text {

class Shaper;

/// Lays a long text out paragraph by paragraph, and keeps the paragraphs until the next such text,
/// so that a keystroke in an editor shapes one paragraph again, not all of them. Where no line
/// depends on another paragraph, each paragraph keeps its lines too, and only the edited one is
/// broken again. The result is the layout that the whole text would have had.
class ParagraphCache {
 public:
  /// Short texts, and those with pills, are shaped and broken whole.
  LayoutRef lay_out(Shaper& shaper, const LayoutRequest& request);
  void clear() { paragraphs_.clear(); }

 private:
  struct Kept {
    std::shared_ptr<const ShapedText> shaped;
    /// The paragraph's own lines, broken as `breaking` says; null until they are asked for.
    LayoutRef lines;
    std::uint64_t breaking = 0;
  };

  /// By content key.
  std::unordered_map<std::uint64_t, Kept> paragraphs_;
};

}  // namespace weft::text
