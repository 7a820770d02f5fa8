#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "weft/text/request.h"
#include "weft/text/shaped_text.h"

namespace weft::text {

class Shaper;

/// Shapes a long text paragraph by paragraph and keeps the paragraphs until the next such text, so
/// that a keystroke in an editor shapes one paragraph again, not all of them.
class ParagraphCache {
 public:
  /// Short texts, and those with pills, go straight to the shaper.
  std::shared_ptr<const ShapedText> shape(Shaper& shaper, const LayoutRequest& request);
  void clear() { paragraphs_.clear(); }

 private:
  /// By content key.
  std::unordered_map<std::uint64_t, std::shared_ptr<const ShapedText>> paragraphs_;
};

}  // namespace weft::text
