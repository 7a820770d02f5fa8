// What keys do to a model, in terms of its public operations.

#include <algorithm>

#include "base/utf8.h"
#include "weft/edit/graphemes.h"
#include "weft/edit/sanitize.h"
#include "weft/edit/text_edit.h"

namespace weft::edit {
namespace {

// ASCII only. Bytes of longer characters are never blanks, so callers may test the byte before an
// offset without looking for the start of its character.
bool is_blank(char byte) {
  return std::string_view(" \t\n\f\r").contains(byte);
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\n\r") != text.npos;
}

/// The pill that holds the byte at `offset`.
std::optional<ByteRange> pill_holding(const std::vector<Pill>& pills, std::size_t offset) {
  // Finds the first pill that ends after `offset`, which needs the pills in order and apart. Ends
  // are exclusive: a pill over 3..7 holds 3 to 6, but not 7.
  const auto pill = std::ranges::upper_bound(
      pills, offset, {}, [](const Pill& candidate) { return candidate.range.end; });
  if (pill == pills.end() || pill->range.start > offset) return std::nullopt;
  return pill->range;
}

// A word is a run of characters other than blanks, or a pill. A mask gives no words away.

std::size_t next_word(const TextEdit& edit) {
  const std::string_view text = edit.text();
  if (edit.is_masked()) return text.size();
  const std::vector<Pill> pills = edit.pills();
  std::size_t at = edit.caret();
  while (at < text.size() && is_blank(text[at]) && !pill_holding(pills, at)) ++at;
  if (const std::optional<ByteRange> pill = pill_holding(pills, at)) return pill->end;
  // In `ab cd` with the caret at 2, the blank is skipped and the walk ends at 5. A pill ends the
  // word too, even with no blank before it.
  while (at < text.size() && !is_blank(text[at]) && !pill_holding(pills, at)) {
    at = next_char(text, at);
  }
  return at;
}

std::size_t prev_word(const TextEdit& edit) {
  const std::string_view text = edit.text();
  if (edit.is_masked()) return 0;
  const std::vector<Pill> pills = edit.pills();
  std::size_t at = edit.caret();
  while (at > 0 && is_blank(text[at - 1]) && !pill_holding(pills, at - 1)) --at;
  // At 0, the `at - 1` below would wrap round.
  if (at == 0) return 0;
  if (const std::optional<ByteRange> pill = pill_holding(pills, at - 1)) return pill->start;
  while (at > 0 && !is_blank(text[at - 1]) && !pill_holding(pills, at - 1))
    at = prev_char(text, at);
  return at;
}

/// The ordinary key that a Control binding stands for; "k" has none.
std::optional<KeyEvent> bound_key(char letter, bool shift) {
  // Control+A becomes Cmd+Left, for instance, which goes to the start of the line. run_binding()
  // takes a letter without a case as the order to kill the line, so a new binding needs a case
  // here.
  switch (letter) {
    case 'a': return KeyEvent{Key::Left, {.shift = shift, .cmd = true}};
    case 'e': return KeyEvent{Key::Right, {.shift = shift, .cmd = true}};
    case 'b': return KeyEvent{Key::Left, {.shift = shift}};
    case 'f': return KeyEvent{Key::Right, {.shift = shift}};
    case 'p': return KeyEvent{Key::Up, {.shift = shift}};
    case 'n': return KeyEvent{Key::Down, {.shift = shift}};
    case 'd': return KeyEvent{Key::Delete, {.shift = shift}};
    case 'h': return KeyEvent{Key::Backspace, {.shift = shift}};
    default: return std::nullopt;
  }
}

bool moves_caret(KeyKind key) {
  return std::ranges::count(
             std::initializer_list{Key::Left, Key::Right, Key::Up, Key::Down, Key::Home, Key::End},
             key) > 0;
}

/// One key press on one model.
class KeyPress {
 public:
  KeyPress(TextEdit& edit, const KeyEvent& event, const LineGeometry* lines)
      : edit_(edit), event_(event), held_(event.modifiers), lines_(lines) {}

  // The order matters: the fixed mask first puts the selection right, Control bindings then turn
  // into other keys, text held with Cmd or Control is dropped, the undo group is closed where
  // needed, and only then is the key carried out. The outcome is moved out at the end, so an
  // object serves one press.
  KeyOutcome run() {
    const Key& key = event_.key;
    // Holding a modifier down must neither touch the selection nor close the undo group.
    if (key == Key::Modifier) return {};
    if (edit_.has_fixed_mask()) {
      // The mask has no inside: all of it is selected, or the caret is at its end.
      const bool selects = moves_caret(key.kind) ? held_.shift : !edit_.range().empty();
      // A caret key selects all with Shift and goes to the end without it; for other keys, a
      // partial selection grows to the whole.
      edit_.set_selection(selects ? 0 : length(), length());
      if (moves_caret(key.kind)) return {};
    }
    if (const std::optional<char> letter = event_.control_binding()) return run_binding(*letter);
    if (key == Key::Text && (held_.cmd || held_.ctrl)) return {};

    // Letters typed in a row may share one undo step; a line break or another key closes the
    // group.
    if (key != Key::Text || has_line_break(key.text.view())) edit_.break_history_group();
    dispatch();
    return std::move(outcome_);
  }

 private:
  std::size_t length() const { return edit_.text().size(); }
  std::size_t caret() const { return edit_.caret(); }
  const Document& document() const { return edit_.document(); }

  KeyOutcome run_binding(char letter) {
    if (const std::optional<KeyEvent> bound = bound_key(letter, held_.shift)) {
      return edit_.key(*bound, lines_);
    }
    edit_.break_history_group();
    if (!erase_selection()) kill_line();
    return {};
  }

  void dispatch() {
    switch (event_.key.kind) {
      case Key::Text: return type();
      case Key::Enter: return enter();
      case Key::Tab: return tab();
      case Key::Backspace: return backspace();
      case Key::Delete: return delete_forward();
      case Key::Left:
      case Key::Right: return move_horizontally(event_.key == Key::Right);
      case Key::Up:
      case Key::Down: return move_vertically(event_.key == Key::Down);
      // Home and End go to the ends of the whole text; Cmd with Left or Right reaches the ends of
      // the line.
      case Key::Home: return edit_.move_caret(0, held_.shift);
      case Key::End: return edit_.move_caret(length(), held_.shift);
      case Key::Escape: outcome_.blur = !edit_.preedit(); return;
      case Key::Command: return command();
      default: return;
    }
  }

  void type() {
    const std::string_view typed = event_.key.text.view();
    // sanitize() lets control characters through in multi-line text that isn't secret, so a key
    // that yields nothing else has to stop here, or it would replace the selection.
    if (!has_typable_character(edit_.is_secure(), edit_.mode, typed)) return;
    const base::WipingString clean = sanitize(edit_.is_secure(), edit_.mode, typed);
    if (!clean.empty()) edit_.replace(edit_.range(), clean.view(), !has_line_break(clean.view()));
  }

  void enter() {
    if (edit_.preedit()) return;
    if (edit_.mode == InputMode::SingleLine) {
      outcome_.submit = true;
    } else if (!edit_.is_secure()) {
      // Text that isn't secret goes by its block. For a secret, mode and modifiers decide: a
      // multi-line one takes a line feed, and submits with Cmd or Control.
      enter_in_block();
    } else if (edit_.mode == InputMode::MultiLine && !held_.cmd && !held_.ctrl) {
      edit_.insert("\n");
    } else {
      outcome_.submit = true;
    }
  }

  void enter_in_block() {
    const std::size_t line = document().line_of_byte(edit_.range().start);
    const Block block = document().block(line);
    // Shift gives a soft break in rich text; Alt alone, or Shift in plain text, starts a new line
    // with the same block.
    if (held_.shift || held_.alt) return edit_.insert_newline(block, held_.shift && edit_.rich);
    if (block.kind == BlockKind::Paragraph) {
      outcome_.submit = true;
      return;
    }
    const bool is_empty = edit_.range().empty() && document().line_around(caret()).empty();
    // Enter on an empty line leaves the block, unless more code follows: then the empty line is
    // part of that code and gets another one after it.
    const bool code_follows =
        block.kind == BlockKind::Code && document().block(line + 1).kind == BlockKind::Code;
    if (is_empty && !code_follows) {
      edit_.set_block({});
    } else {
      edit_.insert_newline(block, false);
    }
  }

  void tab() {
    if (held_.cmd || held_.alt || held_.ctrl || edit_.mode == InputMode::SingleLine) return;
    if (held_.shift) {
      edit_.outdent_list();
    } else if (edit_.active_block().kind == BlockKind::Code) {
      edit_.replace(edit_.range(), "\t", true);
    } else {
      edit_.indent_list();
    }
  }

  void erase(ByteRange range) {
    // An empty range must not reach replace(), which would still set `edited` and drop the
    // composition.
    if (!range.empty()) edit_.replace(range, {});
  }

  /// Erases the selection, or an untouched secret behind the fixed mask. False if there is neither.
  bool erase_selection() {
    const bool whole = edit_.has_fixed_mask() && !edit_.edited;
    const ByteRange range = whole ? ByteRange{0, length()} : edit_.range();
    erase(range);
    return !range.empty();
  }

  void kill_line() {
    // At the line's end the edge is the caret itself, and next_char() makes the kill take the line
    // feed, so that two lines join. It also keeps the range from running backwards when an old
    // layout puts the edge before the caret.
    const std::size_t edge = std::max(line_edge(true), next_char(edit_.text(), caret()));
    erase({caret(), edge});
  }

  void delete_forward() {
    if (erase_selection()) return;
    erase({caret(), held_.alt ? next_word(edit_) : next_char(edit_.text(), caret())});
  }

  void backspace() {
    if (erase_selection()) return;
    if (held_.cmd) {
      // A line here is what stands between line feeds, however the layout wraps it. Behind a mask,
      // everything before the caret goes.
      erase({edit_.is_masked() ? 0 : document().line_around(caret()).start, caret()});
    } else if (held_.alt) {
      erase({prev_word(edit_), caret()});
    } else if (!unwind_block()) {
      erase({prev_char(edit_.text(), caret()), caret()});
    }
  }

  /// At the start of a block, Backspace takes a step back towards a paragraph before it joins
  /// lines.
  bool unwind_block() {
    if (caret() > 0 && edit_.text()[caret() - 1] != '\n') return false;
    const std::size_t line = document().line_of_byte(caret());
    const Block block = document().block(line);
    if (block.kind == BlockKind::Paragraph || document().is_soft_break(line)) return false;
    // Quotes and code that hold text join the line above at once; list items, empty lines and the
    // first line of the text unwind first.
    if (!block.is_list() && caret() > 0 && !document().line_around(caret()).empty()) return false;

    // A list item at level 1 takes three presses: to level 0, to a paragraph, then into the line
    // above.
    if (block.level > 0) {
      edit_.outdent_list();
    } else {
      edit_.set_block({});
    }
    return true;
  }

  std::size_t line_edge(bool forward) const {
    if (edit_.is_masked()) return forward ? length() : 0;
    // The layout may be older than the text.
    if (lines_)
      return base::utf8::floor_boundary(edit_.text(), lines_->line_edge(caret(), forward));
    const ByteRange line = document().line_around(caret());
    return forward ? line.end : line.start;
  }

  bool leaves_trailing_block(bool forward) {
    const bool bare = !held_.shift && !held_.cmd && !held_.alt && !held_.ctrl;
    // After a quote or code block that ends the text there is no line to move to, so a plain Right
    // or Down makes one. True tells the caller that the caret has been dealt with.
    if (!forward || !bare || !edit_.at_end_of_trailing_block()) return false;
    edit_.leave_trailing_block();
    return true;
  }

  std::size_t horizontal_target(bool forward) const {
    if (held_.cmd) return line_edge(forward);
    if (held_.alt) return forward ? next_word(edit_) : prev_word(edit_);
    return forward ? next_char(edit_.text(), caret()) : prev_char(edit_.text(), caret());
  }

  void move_horizontally(bool forward) {
    if (leaves_trailing_block(forward)) return;
    if (held_.shift || edit_.range().empty()) {
      edit_.move_caret(horizontal_target(forward), held_.shift);
    } else {
      // With 2..5 selected, Right goes to 5 and Left to 2, with no further step.
      edit_.set_caret(forward ? edit_.range().end : edit_.range().start);
    }
  }

  void move_vertically(bool down) {
    if (leaves_trailing_block(down)) return;
    std::size_t target = down ? length() : 0;
    if (lines_ && !held_.cmd && !edit_.is_masked()) {
      const std::size_t found = lines_->move_line(caret(), down).value_or(length());
      // When the layout gives back the caret's own offset, the target stays the start or end of
      // the text, as it does with Cmd, behind a mask or without a layout.
      if (found != caret()) target = found;
    }
    edit_.set_selection(held_.shift ? edit_.anchor() : target, target);
  }

  void command() {
    const char32_t letter = event_.key.character;
    if (letter == 'a') {
      edit_.set_selection(0, length());
    } else if (letter == 'z') {
      held_.shift ? edit_.redo() : edit_.undo();
    } else if ((letter == 'c' || letter == 'x') && !edit_.is_secure() && !edit_.range().empty()) {
      // Copied before the cut empties the selection. A secret skips this branch, and
      // format_chord() refuses it too, so these keys do nothing there.
      outcome_.copy = edit_.selected();
      if (letter == 'x') erase_selection();
    } else if (const std::optional<Mark> mark = edit_.format_chord(event_)) {
      edit_.toggle_mark(*mark);
    }
  }

  TextEdit& edit_;
  const KeyEvent& event_;
  const Modifiers held_;
  const LineGeometry* lines_;
  KeyOutcome outcome_;
};

}  // namespace

KeyOutcome TextEdit::key(const KeyEvent& event, const LineGeometry* lines) {
  return KeyPress(*this, event, lines).run();
}

std::optional<Mark> TextEdit::format_chord(const KeyEvent& event) const {
  if (!rich || is_secure() || event.modifiers.shift || event.modifiers.alt) return std::nullopt;
  constexpr std::pair<char32_t, MarkKind> chords[] = {
      {'b', MarkKind::Bold}, {'i', MarkKind::Italic}, {'u', MarkKind::Underline}};
  for (const auto& [letter, kind] : chords) {
    if (event.key.is_command(letter) && allowed().marks.contains(kind)) return Mark{kind};
  }
  return std::nullopt;
}

}  // namespace weft::edit
