/*
 * Holds an editable text with its selection, undo history and pending marks, and carries out
 * changes to it. A change to text that isn't secret builds a new Document; commit() has adopt()
 * normalise and install it, then records it beside the old one for undo, or takes it back if
 * nothing differs. Secrets go through replace_secret() instead, which records no history.
 * set_selection() drops the pending marks, so they last only until the caret is next placed.
 */
#include "weft/edit/text_edit.h"

#include <algorithm>
#include <utility>

#include "base/fatal.h"
#include "base/utf8.h"
#include "weft/edit/document/marks.h"
#include "weft/edit/html/html.h"
#include "weft/edit/paste.h"
#include "weft/edit/sanitize.h"

namespace weft::edit {
namespace {

/// The range grown to take whole pills; an empty one inside a pill moves behind it.
ByteRange widen_over_pills(const Document& document, ByteRange range) {
  const std::optional<ByteRange> at_start = document.pill_around(range.start);
  const std::optional<ByteRange> at_end = document.pill_around(range.end);
  // With a pill over 3..8, the range 5..12 becomes 3..12, and an empty one at 5 becomes 8..8.
  if (range.empty() && at_end) return {at_end->end, at_end->end};
  return {at_start ? at_start->start : range.start, at_end ? at_end->end : range.end};
}

/// A caret inside a pill goes to its nearer edge; a selection grows to take whole pills.
Selection snap_to_pills(const Document& document, Selection selection) {
  if (selection.collapsed()) {
    const std::size_t at = selection.caret;
    const ByteRange pill = document.pill_around(at).value_or(ByteRange{at, at});
    // For a pill over 2..8, a caret at 4 goes to 2, and one at 5, halfway, to 8. Without a pill
    // both edges are the caret itself.
    return Selection::at(at - pill.start < pill.end - at ? pill.start : pill.end);
  }
  const auto [start, end] = widen_over_pills(document, selection.range());
  return selection.anchor < selection.caret ? Selection{start, end} : Selection{end, start};
}

bool overlaps_pill(const Document& document, ByteRange range) {
  return std::ranges::any_of(document.marks, [&](const MarkRange& entry) {
    return entry.mark.is_pill() && entry.range.overlaps(range);
  });
}

}  // namespace

TextEdit::TextEdit(std::string_view text) {
  replace_text(text);
}

TextEdit TextEdit::from_parts(Document document) {
  TextEdit edit;
  edit.rich = true;
  edit.adopt(std::move(document));
  edit.set_caret(edit.text().size());
  return edit;
}

TextEdit TextEdit::from_html(std::string_view html) {
  return from_parts(html::parse_html(html));
}

// Content

void TextEdit::set_allowed(const Allowed& allowed) {
  if (allowed == allowed_) return;
  allowed_ = allowed;
  // Pending marks may include one that is no longer allowed.
  pending_.reset();
  adopt(*document_);
}

void TextEdit::replace_text(std::string_view text) {
  adopt({base::WipingString(text)});
  history_ = std::make_shared<History>();
  set_caret(document_->text.size());
  preedit_.reset();
  edited = false;
}

void TextEdit::replace(ByteRange range, std::string_view new_text, bool coalesce) {
  base::require(range.start <= range.end && range.end <= text().size(),
                "edit range outside the text");
  if (secure_) return replace_secret(range, new_text);

  range = widen_over_pills(*document_, range);
  // Putting the same text back only moves the caret and adds no undo step, unless pending marks or
  // a pill in the range mean that the formatting may change.
  if (range.of(text()) != new_text || pending_ || overlaps_pill(*document_, range)) {
    const std::vector<Mark> marks = marks_for_replacing(range);
    commit_insertion(range, {new_text, marks}, coalesce);
    return;
  }
  if (!coalesce) break_history_group();
  finish_insertion(range.end);
}

void TextEdit::replace_secret(ByteRange range, std::string_view new_text) {
  // The first change to an untouched secret behind the fixed mask replaces all of it, wherever the
  // range was.
  if (has_fixed_mask() && !edited) range = {0, text().size()};
  Document next = *document_;
  next.text.replace(range.start, range.size(), new_text);
  adopt(std::move(next));
  finish_insertion(range.start + new_text.size());
}

std::vector<Mark> TextEdit::marks_for_replacing(ByteRange range) const {
  if (pending_) return *pending_;
  if (range.empty()) return document_->inherited_marks_at(range.start);
  std::vector<Mark> marks;
  for (const auto& [mark, covered] : document_->marks) {
    // The first byte decides: with bold over 0..3, text that replaces 2..5 is bold, and text that
    // replaces 3..5 isn't.
    if (covered.start <= range.start && range.start < covered.end) marks.push_back(mark);
  }
  return marks;
}

void TextEdit::commit_insertion(ByteRange range, const Insertion& insertion, bool coalesce) {
  const TextChange change{range.start, range.size(), insertion.text.size()};
  // The document about to be replaced may serve as the next spare, but only if it is the one
  // adopt() made last. After an undo, document_ can come from the history instead.
  std::shared_ptr<Document> before = adopted_.lock();
  if (before != document_) before.reset();
  // Has to come before commit(), since adopt() throws the spare away; keep() comes after it for
  // the same reason.
  Document next = spare_.copy_of(document_);
  next.splice(range, insertion);
  const std::size_t end = range.start + insertion.text.size();
  const std::uint64_t was = revision_.number;
  commit(std::move(next), Selection::at(end), coalesce, change);
  // The number stays the same when commit() found nothing new. Otherwise the revision names the
  // one it came from and the single splice between them.
  if (revision_.number != was) {
    revision_ = {revision_.number, was, change.start, change.removed, change.inserted};
  }
  if (before && before != document_) spare_.keep(std::move(before), document_, change);
  finish_insertion(end);
}

void TextEdit::finish_insertion(std::size_t end) {
  set_caret(end);
  preedit_.reset();
  edited = true;
}

void TextEdit::commit(Document next, Selection selection, bool coalesce,
                      std::optional<TextChange> known) {
  if (!coalesce) break_history_group();
  Snapshot before{document_, selection_};
  const TextRevision was = revision_;
  adopt(std::move(next), known.has_value());
  selection_ = snap_to_pills(*document_, selection);
  // Where the text is known to have changed, the whole of it need not be compared.
  if (known && known->of(before.document->text.view()) == known->in(document_->text.view())) {
    // The same letters put back, perhaps with other marks, don't prove a change, so the documents
    // have to be compared in full.
    known.reset();
  }
  if (!known && *document_ == *before.document) {
    // The old document and revision return and no undo step is made, though the new selection
    // stays.
    document_ = std::move(before.document);
    revision_ = was;
  } else {
    own_history().record(std::move(before), {document_, selection_}, coalesce, known);
  }
}

void TextEdit::adopt(Document next, bool spliced) {
  spare_.reset();
  if (secure_) {
    // Of a secret only the text is carried over; marks, blocks and soft breaks are left behind.
    next = {std::move(next.text)};
  } else if (spliced) {
    next.normalize_spliced(allowed_);
  } else {
    next.normalize(allowed_);
  }
  auto made = std::make_shared<Document>(std::move(next));
  adopted_ = made;
  document_ = std::move(made);
  revision_ = {TextRevision::fresh()};
}

void TextEdit::Spare::keep(std::shared_ptr<Document> document,
                           const std::shared_ptr<const Document>& made, TextChange change) {
  document_ = std::move(document);
  made_ = made;
  change_ = change;
}

Document TextEdit::Spare::copy_of(const std::shared_ptr<const Document>& current) {
  // The spare lags one change behind, so taking it on to `current` moves only the bytes after
  // that change, in a buffer that is already the text's size.
  std::shared_ptr<Document> spare = std::exchange(document_, nullptr);
  // An undo step, say, may still hold the spare, and then it must not be altered. Nor does it fit
  // if `current` isn't the document it was kept for. Either way a full copy is made.
  if (!spare || spare.use_count() != 1 || made_.lock() != current) return *current;
  const std::string_view text = current->text.view();
  // If the spare is `ac` and the change put `b` at 1, this makes it `abc`, the text of `current`.
  spare->text.replace(change_.start, change_.removed, change_.in(text));
  spare->marks = current->marks;
  spare->blocks = current->blocks;
  spare->soft_breaks = current->soft_breaks;
  return std::move(*spare);
}

// Selection

void TextEdit::set_selection(std::size_t anchor, std::size_t caret) {
  selection_ = snap_to_pills(*document_, {base::utf8::floor_boundary(text(), anchor),
                                          base::utf8::floor_boundary(text(), caret)});
  pending_.reset();
}

void TextEdit::move_caret(std::size_t offset, bool extend) {
  if (const std::optional<ByteRange> pill = document_->pill_around(offset)) {
    // Goes past the pill in the direction of travel: with one over 3..8, a step right from 3 to 4
    // goes on to 8. The nearer edge, which set_selection() would choose, is 3, and the caret would
    // be stuck there.
    offset = caret() < offset ? pill->end : pill->start;
  }
  set_selection(extend ? anchor() : offset, offset);
}

// Secure text

void TextEdit::set_secure(bool secure) {
  if (secure == secure_) return;
  secure_ = secure;
  // Comes after secure_ is set, since adopt() reads it to decide what to strip.
  adopt(*document_);
  if (!secure) return;
  // Undo must not bring back what was there before the text became a secret.
  history_ = std::make_shared<History>();
  pending_.reset();
  preedit_.reset();
}

TextEdit TextEdit::secure() const {
  TextEdit copy = *this;
  copy.set_secure(true);
  return copy;
}

void TextEdit::conceal() {
  if (!secure_) return;
  revealed = false;
  replace_text(display().text());
}

// Composition and the clipboard

void TextEdit::ime(const Ime& event) {
  if (secure_) return;
  break_history_group();
  if (event.kind == Ime::Kind::Commit) {
    insert(sanitize(secure_, mode, event.text.view()).view());
  } else if (event.kind == Ime::Kind::Preedit) {
    preedit_.reset();
    // The composed text stays outside the document until it is committed; an empty one ends the
    // composition.
    if (!event.text.empty()) preedit_ = {event.text, event.cursor};
  }
}

void TextEdit::paste(std::string_view pasted) {
  const std::size_t end = text().size();
  // As with keys, any selection in the fixed mask means all of it; otherwise the pasted text goes
  // to the end.
  if (has_fixed_mask()) set_selection(selection_.collapsed() ? end : 0, end);
  insert(sanitize(secure_, mode, pasted).view());
}

void TextEdit::paste_html(std::string_view html, std::string_view plain) {
  paste_rich(html, plain, false);
}

void TextEdit::paste_html_with_pills(std::string_view html, std::string_view plain) {
  paste_rich(html, plain, true);
}

void TextEdit::paste_rich(std::string_view html, std::string_view plain, bool keep_pills) {
  if (secure_ || base::utf8::trim(html).empty()) return paste(plain);

  Document pasted = html::parse_html(html);
  if (!keep_pills) cut_marks(pasted.marks, MarkKind::Pill, {0, pasted.text.size()});
  // Done before is_formatted() is asked, so that formatting that isn't allowed doesn't count in
  // favour of the HTML.
  pasted.normalize(allowed_);

  const bool single_line = mode == InputMode::SingleLine;
  const bool takes_formatting = rich && (single_line || active_block().kind != BlockKind::Code);
  // The plain text wins when the HTML adds no formatting or the input can't take any; the HTML's
  // own text serves when there is no plain one.
  if (!takes_formatting || (!plain.empty() && !is_formatted(pasted))) {
    return paste(plain.empty() ? pasted.text.view() : plain);
  }

  if (single_line) pasted = flatten(pasted);
  const std::size_t end = range().start + pasted.text.size();
  commit(insert_document(*document_, range(), pasted), Selection::at(end));
  finish_insertion(end);
}

std::string TextEdit::selected_html() const {
  return secure_ || range().empty() ? "" : html::serialize_html(*document_, range());
}

// History

void TextEdit::undo() {
  step_history(&History::undo);
}

void TextEdit::redo() {
  step_history(&History::redo);
}

void TextEdit::step_history(
    std::optional<Snapshot> (History::*step)(const std::shared_ptr<const Document>&)) {
  if (secure_) return;
  break_history_group();
  // During a composition, the step only drops the composed text.
  if (std::exchange(preedit_, std::nullopt)) return;

  const std::optional<Snapshot> snapshot = (own_history().*step)(document_);
  if (!snapshot) return;
  spare_.reset();
  document_ = snapshot->document;
  revision_ = {TextRevision::fresh()};
  // The step may be older than a restriction.
  if (allowed_ != Allowed{}) adopt(*document_);
  set_selection(snapshot->selection.anchor, snapshot->selection.caret);
}

void TextEdit::break_history_group() {
  if (history_->is_open()) own_history().close();
}

bool TextEdit::matches_history(const std::weak_ptr<const History>& history) const {
  return history.lock() == history_;
}

History& TextEdit::own_history() {
  // Copies of an edit share one history until one of them changes it, so changes have to come
  // through here.
  if (history_.use_count() > 1) history_ = std::make_shared<History>(*history_);
  return *history_;
}

// Marks

std::vector<Mark> TextEdit::active_marks() const {
  if (selection_.collapsed()) return marks_for_replacing(range());
  std::vector<Mark> marks;
  for (const auto& [mark, covered] : document_->marks) {
    // Only marks over the whole selection count: bold over 0..4 isn't active for 2..6, so toggling
    // it sets it on all of 2..6.
    if (covered.covers(range())) marks.push_back(mark);
  }
  return marks;
}

void TextEdit::toggle_mark(const Mark& mark) {
  // A link without a target stands for any link: toggling it can take a link off, but there is
  // none to set.
  const bool any_link = mark.kind == MarkKind::Link && mark.text.empty();
  const bool is_active = std::ranges::any_of(active_marks(), [&](const Mark& active) {
    return any_link ? active.kind == mark.kind : active == mark;
  });
  if (is_active) {
    remove_mark(mark.kind);
  } else if (!any_link) {
    set_mark(mark);
  }
}

void TextEdit::set_mark(const Mark& mark) {
  if (!allowed_.marks.contains(mark.kind) || (mark.is_pill() && selection_.collapsed())) return;
  restyle(mark.kind, &mark);
}

void TextEdit::remove_mark(MarkKind kind) {
  restyle(kind, nullptr);
}

void TextEdit::restyle(MarkKind kind, const Mark* replacement) {
  if (secure_) return;
  if (!selection_.collapsed()) {
    Document next = *document_;
    // Cut first, so that a new link replaces the old one and doesn't lie over it.
    cut_marks(next.marks, kind, range());
    if (replacement) next.marks.push_back({*replacement, range()});
    commit(std::move(next), selection_);
  } else if (active_block().kind != BlockKind::Code) {
    // Starts from the marks already pending, so Bold and then Italic add up.
    pending_ = active_marks();
    std::erase_if(*pending_, [&](const Mark& mark) { return mark.kind == kind; });
    if (replacement) pending_->push_back(*replacement);
  }
}

std::vector<Pill> TextEdit::pills() const {
  std::vector<Pill> pills;
  for (const auto& [mark, range] : document_->marks) {
    // Pills keep the order of the marks; pill_holding() searches them by their ends and relies on
    // it.
    if (mark.is_pill()) pills.push_back({range, mark.text});
  }
  return pills;
}

// Blocks

std::pair<std::size_t, std::size_t> TextEdit::selected_lines() const {
  // A selection that ends just after a line feed doesn't reach into the next line.
  const std::size_t last_byte = selection_.collapsed() ? caret() : range().end - 1;
  // The second number is exclusive: with `ab` and `cd` on two lines, the selection 0..3 ends on
  // the line feed at 2 and gives 0 and 1, which is the first line alone.
  return {document_->line_of_byte(range().start), document_->line_of_byte(last_byte) + 1};
}

bool TextEdit::selection_in_list() const {
  for (auto [line, end] = selected_lines(); line < end; ++line) {
    if (document_->block(line).is_list()) return true;
  }
  return false;
}

void TextEdit::set_block(Block block) {
  if (!takes_blocks() || !allowed_.blocks.contains(block.kind)) return;
  Document next = *document_;
  for (auto [line, end] = selected_lines(); line < end; ++line) next.blocks[line] = block;
  if (block.kind == BlockKind::Code) pending_.reset();
  commit(std::move(next), selection_);
}

bool TextEdit::shift_list_levels(int by) {
  if (!takes_blocks() || !selection_in_list()) return false;
  Document next = *document_;
  for (auto [line, end] = selected_lines(); line < end; ++line) {
    Block& block = next.blocks[line];
    // Compared as int before narrowing, so that level 0 moved by -1 stays 0 and doesn't wrap round
    // to 255.
    if (block.is_list()) block.level = static_cast<std::uint8_t>(std::max(block.level + by, 0));
  }
  commit(std::move(next), selection_);
  return true;
}

void TextEdit::insert_newline(std::optional<Block> block, bool soft) {
  if (!takes_blocks()) return;
  // Asks about an empty range, so the line feed gets the pending marks or those inherited at that
  // point, not those of the selected text it replaces.
  const std::vector<Mark> marks = marks_for_replacing({range().start, range().start});
  commit_insertion(range(), {"\n", marks, block, soft});
}

bool TextEdit::at_end_of_trailing_block() const {
  if (!takes_blocks() || preedit_ || selection_ != Selection::at(text().size())) return false;
  const BlockKind last = document_->blocks.back().kind;
  // Lists are missing here because Enter on an empty item already leaves them.
  return last == BlockKind::Quote || last == BlockKind::Code;
}

void TextEdit::leave_trailing_block() {
  if (!takes_blocks()) return;
  commit_insertion({text().size(), text().size()}, {.text = "\n", .block = Block{}});
}

}  // namespace weft::edit
