#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "weft/text/layout.h"
#include "weft/text/layout_stack.h"
#include "weft/text/request.h"

namespace weft::text {

class Shaper;

/// Lays a long text out paragraph by paragraph, and keeps the paragraphs, so that a keystroke in
/// an editor shapes and breaks one paragraph again, not all of them. Where no line depends on
/// another paragraph, the layout is a stack of the paragraphs' own layouts, in chunks: the next
/// text's stack shares every chunk but those around what changed, so a key costs the same
/// however long the text is. Otherwise the paragraphs' shaping is put together and broken whole.
/// Either way the result reads as the layout that the whole text would have had.
class ParagraphCache {
 public:
  /// Short texts, and those with pills, are shaped and broken whole.
  LayoutRef lay_out(Shaper& shaper, const LayoutRequest& request);
  void clear();

  /// How many of the stacks so far shared chunks with the one before.
  std::uint64_t spliced() const { return spliced_; }
  /// How many paragraphs the last long text had to look up by their content: the others it
  /// took from the text before by their place before or after what changed.
  std::size_t keyed() const { return keyed_; }

 private:
  /// A paragraph by its content, with its lines as last broken.
  struct Kept {
    std::shared_ptr<const ShapedText> shaped;
    std::shared_ptr<const StackedParagraph> laid_out;
    std::uint64_t breaking = 0;
  };

  /// The last long text, so that the next one can find its unchanged paragraphs by their place.
  struct Last {
    /// A copy of the text, unless `owner` holds it for `shared`.
    std::string text;
    std::shared_ptr<const void> owner;
    std::string_view shared;
    /// 0 where the text had none.
    std::uint64_t revision = 0;
    std::vector<Span> spans;
    std::uint64_t setting = 0;
    std::shared_ptr<const LayoutStack> stack;

    std::string_view view() const { return owner ? shared : std::string_view(text); }
  };

  class Splice;
  std::shared_ptr<const StackedParagraph> paragraph(Shaper& shaper, const LayoutRequest& own,
                                                    std::optional<std::uint64_t> breaking);

  std::unordered_map<std::uint64_t, Kept> paragraphs_;
  std::optional<Last> last_;
  std::size_t keyed_ = 0;
  std::uint64_t spliced_ = 0;
};

}  // namespace weft::text
