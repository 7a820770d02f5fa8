/*
 * Tells whether a document carries formatting, reduces one to a single line, and splices one into
 * another. Text, blocks, soft breaks and marks are separate parts tied together by byte offsets
 * and line numbers, so whenever the text changes, the others have to be moved along with it.
 */
#include "weft/edit/paste.h"

#include <algorithm>
#include <string>

#include "base/utf8.h"
#include "weft/edit/sanitize.h"

namespace weft::edit {

bool is_formatted(const Document& document) {
  const auto is_paragraph = [](Block block) { return block.kind == BlockKind::Paragraph; };
  return !document.text.empty() &&
         !(document.marks.empty() && std::ranges::all_of(document.blocks, is_paragraph));
}

Document flatten(const Document& document) {
  const std::string_view text = document.text.view();
  std::string line;
  // One slot more than there are bytes, for marks that end where the text does. A line feed before
  // `ab` is dropped, so the offsets 1, 2 and 3 become 0, 1 and 2.
  std::vector<std::size_t> new_offsets(text.size() + 1);
  for (const base::utf8::Char c : base::utf8::Chars(text)) {
    if (is_inline_character(c.code)) {
      line += text.substr(c.offset, c.size);
    } else if (c.code == '\n' && !line.empty() && !line.ends_with(' ')) {
      line += ' ';
    }
    new_offsets[c.end()] = line.size();
  }

  Document flat{base::WipingString(line)};
  for (const auto& [mark, range] : document.marks) {
    flat.marks.push_back({mark, {new_offsets[range.start], new_offsets[range.end]}});
  }
  flat.normalize({});
  return flat;
}

Document insert_document(Document target, ByteRange range, const Document& pasted) {
  const std::size_t at = range.start;
  target.splice(range, {});
  const std::size_t line = target.line_of_byte(at);
  const ByteRange landing = target.line_around(at);
  // Several pasted blocks bring their first one only to the start of a paragraph; a single one
  // needs that paragraph to be empty.
  const bool takes_first_block = target.blocks[line].kind == BlockKind::Paragraph &&
                                 (pasted.blocks.size() > 1 ? landing.start == at : landing.empty());

  target.splice({at, at}, {pasted.text.view()});
  for (std::size_t i = takes_first_block ? 0 : 1; i < pasted.blocks.size(); ++i) {
    target.blocks[line + i] = pasted.blocks[i];
  }
  for (std::size_t soft_break : pasted.soft_breaks) target.soft_breaks.push_back(line + soft_break);
  for (const auto& [mark, covered] : pasted.marks) {
    target.marks.push_back({mark, {at + covered.start, at + covered.end}});
  }
  return target;
}

}  // namespace weft::edit
