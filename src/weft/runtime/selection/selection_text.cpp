/*
 * Turns a held selection into text. `collect` walks the covered texts, makes a piece of each and
 * joins them, up to a cap when some rows are unmounted. `copied` takes that result and offers it
 * to the innermost copy handler around all of it, with piece keys made relative to the handler's
 * node, and falls back to the joined text. It needs a selection with at least one piece, which
 * `collect` ensures by answering null otherwise.
 */
#include "weft/runtime/selection/selection_text.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "weft/runtime/selection/text_points.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {
namespace {

// A piece is whole when it covers all but the uncopied edges. With 10 bytes of which 0 to 2 are
// uncopied, the range 2 to 10 is whole, though `length` is still 10. An empty range never is.
el::SelectedText piece_of(const SelectableText& text, edit::ByteRange range) {
  const std::size_t length = text.content().size();
  return {.key = text.path.str(),
          .text = text.spec->copy_slice(range.start, range.end).value_or(""),
          .element_key = text.key,
          .start = range.start,
          .end = range.end,
          .length = length,
          .whole = !range.empty() && range.covers(trim_uncopied(*text.spec, {0, length}))};
}

bool stand_side_by_side(const SelectionText& reader, const SelectableText& before,
                        const SelectableText& text) {
  if (!before.mounted || !text.mounted) {
    return !before.mounted && !text.mounted && before.row == text.row && text.beside_previous;
  }
  // Drawn boxes are scrolled and layout boxes are not, so both must be of one kind.
  auto left = reader.records.drawn_box(reader.tree, before.node);
  auto right = reader.records.drawn_box(reader.tree, text.node);
  if (!left || !right) {
    left = reader.tree[before.node].rect;
    right = reader.tree[text.node].rect;
  }
  // Half a unit of slack absorbs rounding. With a left box that ends at y 20 and x 100, a right
  // box must start above 19.5 and at 99.5 or beyond.
  return right->y < left->bottom() - 0.5f && right->x >= left->right() - 0.5f;
}

/// Answers whether all of it fitted.
bool append_within(std::string& joined, std::string_view text, std::size_t cap) {
  // `joined` never outgrows the cap, so the subtraction cannot wrap. The cut falls between
  // characters: with 2 bytes left, a character of 3 bytes is dropped whole.
  const std::size_t length = base::utf8::floor_boundary(text, cap - joined.size());
  joined += text.substr(0, length);
  return length == text.size();
}

/// Every text of the group inside `scope`, so that a handler sees what surrounds the selection.
std::vector<el::SelectedText> with_unselected_pieces(
    const SelectionText& reader, NodeIndex scope, const std::vector<el::SelectedText>& selected) {
  const KeyPath& group = reader.held.anchor.text.group;
  if (!group) return selected;
  std::vector<el::SelectedText> pieces;
  // One pass suffices because the selected pieces are in tree order and all lie inside `scope`.
  // Each match moves `next` on; a text without a match becomes a piece with an empty range.
  auto next = selected.begin();
  for (NodeIndex index = scope; index < reader.tree.subtree_end(scope); ++index) {
    if (!reader.texts.is_member(index, group)) continue;
    const bool is_selected = next != selected.end() && reader.tree[index].path == next->key;
    pieces.push_back(is_selected ? *next++ : piece_of(reader.texts.mounted(index), {}));
  }
  return pieces;
}

}  // namespace

std::shared_ptr<const el::TextSelection> SelectionText::collect() const {
  const TextSpan span = held.span();
  const bool is_capped = !held.in_one_text() && texts.has_unmounted_rows(span);
  const std::size_t cap = is_capped ? kMaxGatheredText : SIZE_MAX;

  el::TextSelection selection{.backward = held.backward()};
  std::optional<SelectableText> previous;
  const auto take = [&](const SelectableText& text) {
    const edit::ByteRange range = held.range_in(text.path, text.content().size());
    // Answering true goes on to the next text; false ends the walk. An empty range leaves no piece
    // and no separator.
    if (range.empty()) return true;
    std::string_view separator;
    if (previous && stand_side_by_side(*this, *previous, text)) {
      separator = "\t";
    } else if (previous && !selection.text.ends_with('\n')) {
      separator = "\n";
    }
    previous = text;
    // The piece is stored before the joined text is capped, so the last piece may hold more than
    // `text` shows of it.
    selection.pieces.push_back(piece_of(text, range));
    return append_within(selection.text, separator, cap) &&
           append_within(selection.text, selection.pieces.back().text, cap);
  };

  if (held.in_one_text() && !span.first.mounted) {
    take(span.first);
  } else {
    texts.visit_texts(span, take);
  }
  if (selection.pieces.empty()) return nullptr;
  return std::make_shared<const el::TextSelection>(std::move(selection));
}

std::optional<std::string> SelectionText::copied(const el::TextSelection& selection) const {
  const bool all_mounted = !texts.has_unmounted_rows(held.span());
  // An end at the very edge of a text selects nothing of it, and has no say in the handler.
  const auto holder = [&](const el::SelectedText& piece, const TextPosition& end) {
    return all_mounted ? tree.find(piece.key).value_or(end.text.node) : end.text.node;
  };
  const NodeIndex last = holder(selection.pieces.back(), held.end());

  for (NodeIndex scope : tree.up_from(holder(selection.pieces.front(), held.start()))) {
    const el::CopyHandler handler = tree[scope].handlers->on_copy;
    // The walk goes upwards from the first piece, so the first node with a handler that also
    // contains the last piece is the innermost one around both.
    if (!handler || !tree.contains(scope, last)) continue;
    el::TextSelection scoped = selection;
    if (all_mounted) scoped.pieces = with_unselected_pieces(*this, scope, selection.pieces);
    for (el::SelectedText& piece : scoped.pieces) {
      // The extra byte is the separator: under a path of 3 bytes, 4 are removed. A piece that is
      // the handler's own node gets an empty key.
      piece.key.erase(0, tree[scope].path.view().size() + 1);
    }
    // A handler that gives no answer leads to the selection's own text; handlers further out are
    // not asked.
    if (auto text = handler(scoped)) return text;
    break;
  }
  return selection.text.empty() ? std::nullopt : std::optional(selection.text);
}

}  // namespace weft::runtime
