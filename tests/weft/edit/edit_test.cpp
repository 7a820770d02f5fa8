/*
 * Drives a text editor with strings of key names and with direct calls, then compares the outcome
 * written as text with caret marks or as HTML. Small helpers turn such strings into key events and
 * editor states and back, so most cases are rows of before, keys and after. Later groups look at
 * undo history, input method composition, secure fields, marks and pasting, including which
 * storage copies share. A random run at the end applies the same changes to two editors, checks
 * the document's rules after each change, and undoes and redoes the whole way.
 */
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "base/utf8.h"
#include "support/allocation_counter.h"
#include "weft/edit/html/html.h"
#include "weft/edit/sanitize.h"
#include "weft/edit/text_edit.h"

namespace weft::edit {
namespace {

using testing::ElementsAre;

const Mark bold{MarkKind::Bold};

/// Reads words like "shift+left", "cmd+z" and "x", which types itself.
KeyEvent parse_key(std::string_view word) {
  Modifiers held;
  const std::pair<std::string_view, bool*> prefixes[] = {
      {"shift+", &held.shift}, {"cmd+", &held.cmd}, {"alt+", &held.alt}, {"ctrl+", &held.ctrl}};
  // Prefixes are taken off in the order of the table, once each, so a word has to name them in
  // that order: "shift+ctrl+E" works, while "ctrl+shift+E" would leave "shift+E" to be typed.
  for (const auto& [prefix, flag] : prefixes) {
    *flag = word.starts_with(prefix);
    if (*flag) word.remove_prefix(prefix.size());
  }
  const std::pair<std::string_view, KeyKind> names[] = {
      {"enter", Key::Enter}, {"back", Key::Backspace}, {"del", Key::Delete}, {"left", Key::Left},
      {"right", Key::Right}, {"up", Key::Up},          {"down", Key::Down},  {"home", Key::Home},
      {"end", Key::End},     {"tab", Key::Tab},        {"esc", Key::Escape}};
  for (const auto& [name, kind] : names) {
    if (word == name) return {kind, held};
  }
  // A command takes just the first byte of what is left, so it has to be ASCII. Other words are
  // typed whole, which lets "é" through, and ctrl and alt travel along as modifiers.
  return {held.cmd ? Key::command(word[0]) : Key::typed(word), held};
}

/// Returns the outcome of the last key.
KeyOutcome press(TextEdit& edit, const std::string& keys, const LineGeometry* lines = nullptr) {
  KeyOutcome outcome;
  std::istringstream words(keys);
  // Words are split at white space, so a space can't be typed this way. Outcomes before the last
  // are dropped, and an empty string gives a default outcome.
  for (std::string word; words >> word;) outcome = edit.key(parse_key(word), lines);
  return outcome;
}

/// "|" marks the caret, and "^" the anchor if it is elsewhere.
TextEdit marked(std::string text) {
  // A "|" is required, since erasing at npos throws.
  const std::size_t caret = text.find('|');
  // The two arguments may be evaluated in either order, and the minimum makes that harmless. In
  // "|ab^cd" the "^" is at 3 before the "|" is erased and at 2 after, and 2 is the right anchor.
  const std::size_t anchor = std::min(text.find('^'), text.erase(caret, 1).find('^'));
  if (anchor != text.npos) text.erase(anchor, 1);
  TextEdit edit(text);
  // An anchor before the caret took a byte away from in front of it, so the caret moves back by
  // one: "a^bc|d" gives anchor 1 and caret 3.
  edit.set_selection(anchor == text.npos ? caret : anchor, anchor < caret ? caret - 1 : caret);
  return edit;
}

std::string show(const TextEdit& edit) {
  std::string text(edit.text());
  text.insert(edit.caret(), "|");
  // The "|" is already in, so an anchor beyond the caret has moved on by one byte. An empty
  // selection gets no "^".
  if (!edit.range().empty()) text.insert(edit.anchor() + (edit.anchor() > edit.caret()), "^");
  return text;
}

std::string to_html(const TextEdit& edit) {
  return html::serialize_html(edit.document(), {0, edit.text().size()});
}

// Plain left and right collapse a selection to its near edge instead of moving past it. Deletion
// works on what the reader sees as one character: an accent goes with its letter, a joined family
// or a pair of flag letters in one press.
TEST(Keys, EditPlainText) {
  // In the undo rows, typed letters form one step and a deletion another, so "a b c back" needs
  // two undos to empty the text. Moving the caret also ends a step: after "a b left right c" one
  // undo leaves "ab". Undo restores the selection that was typed over, and typing after an undo
  // drops what could be redone.
  const struct {
    const char* before;
    const char* keys;
    const char* after;
  } cases[] = {
      {"a^bc|d", "x", "ax|d"},
      {"a|", "\x01 ctrl+q cmd+q", "a|"},
      {"a^bc|d", "left", "a|bcd"},
      {"|ab^cd", "left", "|abcd"},
      {"ab^cd|", "right", "abcd|"},
      {"a|bc^d", "right", "abc|d"},
      {"ab|cd", "shift+left shift+left shift+left", "|ab^cd"},
      {"|one two  three", "alt+right alt+right", "one two|  three"},
      {"one two  three|", "alt+left alt+left", "one |two  three"},
      {"one two |x", "alt+back", "one |x"},
      {"one| two x", "alt+del", "one| x"},
      {"ab\ncd|ef\ng", "cmd+left", "ab\n|cdef\ng"},
      {"ab\ncd|ef\ng", "shift+ctrl+E", "ab\ncd^ef|\ng"},
      {"ab\ncd|ef\ng", "cmd+back", "ab\n|ef\ng"},
      {"ab\ncd|ef\ng", "shift+home", "|ab\ncd^ef\ng"},
      {"a|b\ncd", "ctrl+k", "a|\ncd"},
      {"a|b\ncd", "ctrl+k ctrl+k", "a|cd"},
      {"ab|", "ctrl+k del ctrl+b ctrl+h", "|b"},
      {"a|", "shift+enter alt+enter", "a\n\n|"},
      {"a\n|b", "back tab", "a|b"},
      {"a|b", "cmd+a back back", "|"},
      {"xe\u0301|", "back", "x|"},
      {"|👩‍👩‍👧x", "del", "|x"},
      {"🇸🇪🇳🇴🇩🇰|", "left back", "🇸🇪|🇩🇰"},
      {"a|\r\nb", "right", "a\r\n|b"},
      {"a\xff|\xfe", "back del", "a|"},
      {"|", "a b c back cmd+z", "abc|"},
      {"|", "a b c back cmd+z cmd+z", "|"},
      {"|", "a b c back cmd+z cmd+z shift+cmd+z", "abc|"},
      {"|", "a b left right c cmd+z", "ab|"},
      {"^old|", "a b cmd+z", "^old|"},
      {"|", "a cmd+z b shift+cmd+z", "b|"},
  };
  for (const auto& [before, keys, after] : cases) {
    TextEdit edit = marked(before);
    press(edit, keys);
    EXPECT_EQ(show(edit), after) << before << " with " << keys;
  }
}

TEST(Keys, StepOverALongRunOfFlags) {
  std::string flags;
  for (int i = 0; i < 100; ++i) flags += "🇸🇪";
  TextEdit edit(flags);
  // A flag is two code points of four bytes, so the first press goes from 800 to 99 * 8 = 792.
  // Landing on an odd multiple of four would split a pair.
  for (std::size_t left = 100; left-- > 0;) {
    press(edit, "left");
    ASSERT_EQ(edit.caret(), left * 8);
  }
}

// A mark toggled at a bare caret waits for the next typed text, and is lost if the caret moves
// first: "cmd+i left right b" types a plain b.
TEST(Keys, EditRichText) {
  // In the row of four tabs, list nesting stops three levels in: one shift+tab and two backspaces
  // at the start of the item are then enough to bring it back to the outer list. A further
  // backspace there would make it a paragraph, as the next row shows.
  const struct {
    const char* before;  // with the caret at its end
    const char* keys;
    const char* after;
  } cases[] = {
      {"<b>ab</b>", "c cmd+b d", "<p><strong>abc</strong>d</p>"},
      {"a", "cmd+i left right b", "<p>ab</p>"},
      {"ab", "shift+left cmd+u cmd+i cmd+u", "<p>a<em>b</em></p>"},
      {"<b>ab</b>", "alt+enter c", "<p><strong>ab</strong></p><p>c</p>"},
      {"<b>ab</b>", "left shift+enter", "<p><strong>a</strong><br><strong>b</strong></p>"},
      {"a<b>b</b>c", "left shift+left x", "<p>a<strong>x</strong>c</p>"},
      {"<ol><li>a", "enter tab b", "<ol><li>a</li><ol><li>b</li></ol></ol>"},
      {"<ul><li>a", "enter tab enter b", "<ul><li>a</li></ul><p>b</p>"},
      {"<ul><li>a", "tab tab tab tab shift+tab home back back", "<ul><li>a</li></ul>"},
      {"<ul><li>a", "home back", "<p>a</p>"},
      {"<ul><li>a<br>b", "left back", "<ul><li>ab</li></ul>"},
      {"<p></p><ul><li>a", "home del", "<ul><li>a</li></ul>"},
      {"a<br>b<p>c<br>d", "home del del", "<p>b</p><p>c<br>d</p>"},
      {"a<blockquote>b", "left back", "<p>ab</p>"},
      {"<blockquote>a", "down b", "<blockquote>a</blockquote><p>b</p>"},
      {"<pre>a", "cmd+b enter tab b enter enter c", "<pre><code>a\n\tb</code></pre><p>c</p>"},
      {"<pre>a\n\nb", "left left enter", "<pre><code>a\n\n\nb</code></pre>"},
      {"a<span data-pill=p>b c</span>", "x back back", "<p>a</p>"},
      {"a<span data-pill=p>b c</span>", "left x", "<p>ax<span data-pill=\"p\">b c</span></p>"},
      {"a<span data-pill=p>b c</span>d", "home alt+del",
       "<p><span data-pill=\"p\">b c</span>d</p>"},
      {"a<span data-pill=p>b c</span>d", "alt+back alt+back", "<p>a</p>"},
  };
  // Blocks left open in the markup are closed by the parser, which is why rows such as "<ul><li>a"
  // are complete input.
  for (const auto& [before, keys, after] : cases) {
    TextEdit edit = TextEdit::from_html(before);
    press(edit, keys);
    EXPECT_EQ(to_html(edit), after) << before << " with " << keys;
  }
}

TEST(Keys, AskForCopySubmitAndBlur) {
  TextEdit edit = marked("a^bc|d");
  EXPECT_EQ(press(edit, "cmd+c").copy, "bc");
  // Cutting hands out the same text as copying but also removes it, so the two calls that follow
  // find an empty selection and ask for nothing.
  EXPECT_EQ(press(edit, "cmd+x").copy, "bc");
  EXPECT_EQ(press(edit, "cmd+c"), KeyOutcome{});
  EXPECT_EQ(press(edit, "cmd+x"), KeyOutcome{});
  EXPECT_TRUE(press(edit, "enter").submit);
  EXPECT_TRUE(press(edit, "esc").blur);
  edit.mode = InputMode::SingleLine;
  // On a single line shift+enter submits too, and cmd+b leaves no mark, as the HTML below shows.
  EXPECT_TRUE(press(edit, "cmd+a cmd+b shift+enter").submit);
  EXPECT_EQ(to_html(edit), "<p>ad</p>");
}

/// Wraps after every four bytes.
struct Grid final : LineGeometry {
  std::optional<std::size_t> move_line(std::size_t index, bool down) const override {
    // From byte 8 on there is no line below, and the answer is empty; going up from the first line
    // answers 0 instead.
    if (down) return index < 8 ? std::optional(index + 4) : std::nullopt;
    return index < 4 ? 0 : index - 4;
  }
  std::size_t line_edge(std::size_t index, bool forward) const override {
    // Not clamped to the text: for index 9 the edges are 8 and 12, though the text used below has
    // ten bytes.
    return index / 4 * 4 + (forward ? 4 : 0);
  }
};

TEST(Keys, MoveByVisualLines) {
  const Grid grid;
  const auto after = [&](const char* before, const char* keys) {
    TextEdit edit = marked(before);
    press(edit, keys, &grid);
    return show(edit);
  };
  // Down goes from 1 to 5, and the shifted ctrl+n extends the selection from there to 9.
  EXPECT_EQ(after("a|bcdefghij", "down shift+ctrl+n"), "abcde^fghi|j");
  EXPECT_EQ(after("abcdefghi|j", "down"), "abcdefghij|");
  EXPECT_EQ(after("abcdefghi|j", "up cmd+left"), "abcd|efghij");
  EXPECT_EQ(after("abcdefghi|j", "cmd+up ctrl+k"), "|efghij");
  // A stale layout may answer past the end, or inside a character.
  EXPECT_EQ(after("abcdefghi|j", "cmd+right"), "abcdefghij|");
  // The line edge is 4, in the middle of the two-byte é at 3, so the deletion stops at 3 and
  // leaves the é whole.
  EXPECT_EQ(after("|abcé", "ctrl+k"), "|é");
}

TEST(Sanitize, DependsOnTheInput) {
  // Holds a CRLF, a lone CR, a tab, a control character and a line separator, so that the results
  // show which of them a mode and the flag let through.
  const std::string_view text = "a\r\nb\rc\t\x01\u2028";
  EXPECT_EQ(sanitize(false, InputMode::MultiLine, text).view(), "a\nb\rc\t\x01\u2028");
  EXPECT_EQ(sanitize(true, InputMode::MultiLine, text).view(), "a\nb\nc\t");
  EXPECT_EQ(sanitize(true, InputMode::Plain, text).view(), "abc");
  // A line takes breaks and tabs as single spaces, never at its start.
  EXPECT_EQ(sanitize(false, InputMode::SingleLine, text).view(), "a b c ");
  EXPECT_EQ(sanitize(false, InputMode::SingleLine, "\nclaude\n\ncode\t").view(), "claude code ");
  // With the flag set, even a trailing break leaves no space behind, unlike the tab in the line
  // before.
  EXPECT_EQ(sanitize(true, InputMode::SingleLine, "pass\r\n").view(), "pass");
}

TEST(History, KeepsWithinItsBudgets) {
  TextEdit edit;
  for (int i = 0; i < 129; ++i) edit.insert("x");
  // Each insert is a step of its own and 128 are kept, so the first of the 129 can't be undone.
  // The surplus undos do nothing.
  for (int i = 0; i < 200; ++i) edit.undo();
  EXPECT_EQ(edit.text(), "x");

  // Replacing the whole text costs twice its size a step: the newest step survives even when it
  // alone is over the budget, and older ones give way to it.
  for (char letter : {'a', 'b', 'c', 'd'}) {
    edit.set_selection(0, edit.text().size());
    edit.insert(std::string(History::max_bytes, letter));
  }
  EXPECT_EQ(edit.weak_history().lock()->steps(), 1U);
  edit.undo();
  // Compared inside EXPECT_TRUE so that a failure doesn't print the whole text twice.
  EXPECT_TRUE(edit.text() == std::string(History::max_bytes, 'c'));
  edit.undo();
  EXPECT_TRUE(edit.text() == std::string(History::max_bytes, 'c'));
}

TEST(History, UndoesEveryStepInATextOfSeveralMegabytes) {
  std::string script;
  while (script.size() < (2 << 20)) script += "select id, name from users where id = 1;\n";
  TextEdit edit("-- start\n");
  edit.paste(script);
  const std::string pasted = "-- start\n" + script;
  ASSERT_TRUE(edit.text() == pasted);

  constexpr int kEdits = 24;
  for (int i = 0; i < kEdits; ++i) {
    // Nine bytes are the length of "-- start\n", so the first edit selects 9 to 15. Even edits put
    // six bytes in place of six, odd ones remove them.
    const std::size_t at = 9 + i * (script.size() / kEdits);
    edit.set_selection(at, at + 6);
    edit.insert(i % 2 == 0 ? "delete" : "");
  }
  const std::string edited(edit.text());
  EXPECT_TRUE(edited != pasted);
  // What a step holds does not grow with the text around it: the paste's own bytes, and little
  // for each edit after it.
  EXPECT_LT(edit.weak_history().lock()->bytes(), script.size() + 100 * kEdits);

  for (int i = 0; i < kEdits; ++i) edit.undo();
  EXPECT_TRUE(edit.text() == pasted);
  // Undo brings back the selection as it was before the first edit, along with the text.
  EXPECT_EQ(edit.anchor(), 9U);
  EXPECT_EQ(edit.caret(), 15U);
  for (int i = 0; i < kEdits; ++i) edit.redo();
  EXPECT_TRUE(edit.text() == edited);
  // The paste is kept too: its text is what the budget grows with.
  for (int i = 0; i <= kEdits; ++i) edit.undo();
  EXPECT_EQ(show(edit), "-- start\n|");
}

TEST(History, KeepsTheFormattingOfEachStep) {
  TextEdit edit = TextEdit::from_html("<p><b>bold</b> plain</p>");
  // Bytes 4 to 10 are " plain", the part outside the bold.
  edit.set_selection(4, 10);
  edit.insert("!");
  edit.set_selection(0, 0);
  edit.insert("> ");
  edit.undo();
  edit.undo();
  EXPECT_EQ(to_html(edit), "<p><strong>bold</strong> plain</p>");
  // Redo brings back the older of the two undone steps first, so the "> " at the start is still
  // missing.
  edit.redo();
  EXPECT_EQ(to_html(edit), "<p><strong>bold</strong>!</p>");
}

TEST(History, IsSharedWithCopiesUntilOneChanges) {
  TextEdit edit;
  press(edit, "a b");
  TextEdit copy = edit;
  // Equal pointers mean that copying the editor didn't copy the text.
  EXPECT_EQ(copy.text().data(), edit.text().data());
  EXPECT_TRUE(edit.matches_history(copy.weak_history()));

  press(edit, "c");
  EXPECT_FALSE(edit.matches_history(copy.weak_history()));
  EXPECT_EQ(copy.text(), "ab");
  copy.undo();
  EXPECT_EQ(copy.text(), "");
  EXPECT_EQ(edit.text(), "abc");

  // Replacing the text this way leaves nothing to undo.
  edit.replace_text("new");
  edit.undo();
  EXPECT_EQ(show(edit), "new|");
}

// A view's copy shares the history, so that the next key copies it: that costs the same however
// many steps it holds, and the copy undoes alike.
TEST(History, AnEditOfASharedHistoryCopiesNoneOfItsSteps) {
  const auto allocations_of_a_key = [](std::size_t steps) {
    TextEdit edit;
    for (std::size_t step = 0; step < steps; ++step) edit.insert("pasted ");
    // Has to stay alive across the edit, since it is what keeps the history shared.
    const TextEdit view = edit;
    // Counted around the one edit, so that neither building the steps nor undoing affects the
    // figure.
    const std::size_t before = test::allocation_count();
    edit.replace(edit.range(), "x", true);
    const std::size_t made = test::allocation_count() - before;
    edit.undo();
    EXPECT_EQ(edit.text(), view.text());
    return made;
  };
  // With 120 steps and one more the history stays below its limit of 128, so dropping old steps
  // can't disturb the comparison.
  EXPECT_EQ(allocations_of_a_key(120), allocations_of_a_key(2));

  TextEdit edit;
  edit.insert("one ");
  edit.insert("two");
  TextEdit copy = edit;
  edit.replace(edit.range(), "!", true);
  copy.replace(copy.range(), "?", true);
  copy.undo();
  EXPECT_EQ(copy.text(), "one two");
  copy.undo();
  EXPECT_EQ(copy.text(), "one ");
  edit.undo();
  edit.undo();
  EXPECT_EQ(edit.text(), "one ");
}

TEST(Composition, ShowsInPlaceOfTheSelectionUntilItCommitsOrCancels) {
  TextEdit edit = TextEdit::from_html("<b>abcdef</b>");
  edit.set_selection(2, 4);
  edit.ime(Ime::preedit("nih"));
  EXPECT_EQ(edit.text(), "abcdef");
  EXPECT_EQ(edit.display().text(), "abnihef");
  EXPECT_EQ(edit.display().preedit, (ByteRange{2, 5}));
  // The selected "cd" is hidden behind the composition, so the whole text maps to two pieces, "ab"
  // at 0 to 2 and "ef" at 5 to 7, and the range of "cd" itself maps to none.
  EXPECT_THAT(edit.map_range_to_display({0, 6}), ElementsAre(ByteRange{0, 2}, ByteRange{5, 7}));
  EXPECT_TRUE(edit.map_range_to_display({2, 4}).empty());
  EXPECT_EQ(edit.rich_display_specs(400, {}).spans.back(), (Span{2, 5, 650}));
  // While composing, enter doesn't submit and escape doesn't blur.
  EXPECT_EQ(press(edit, "enter"), KeyOutcome{});
  EXPECT_EQ(press(edit, "esc"), KeyOutcome{});

  // An empty preedit cancels the composition, and the selected text, which was only hidden, shows
  // again.
  edit.ime(Ime::preedit(""));
  EXPECT_EQ(edit.display().text(), "abcdef");
  edit.ime(Ime::preedit("ni"));
  edit.ime(Ime::commit("你"));
  EXPECT_EQ(edit.display().text(), "ab你ef");

  edit.ime(Ime::preedit("h"));
  // The first undo just drops the unfinished composition; the committed character goes with the
  // second, which also restores the selection.
  edit.undo();
  EXPECT_EQ(edit.display().text(), "ab你ef");
  edit.undo();
  EXPECT_EQ(show(edit), "ab^cd|ef");
}

TEST(Secure, LetsNothingOut) {
  TextEdit edit = TextEdit::from_html("<b>sé</b>");
  press(edit, "x");
  edit.set_secure(true);
  edit.ime(Ime::commit("ignored"));
  // The y is typed, but the undo after it has no effect: the text checked below still has it.
  EXPECT_EQ(press(edit, "y cmd+z cmd+a cmd+c"), KeyOutcome{});
  EXPECT_EQ(press(edit, "cmd+x"), KeyOutcome{});
  EXPECT_EQ(edit.selected_html(), "");
  EXPECT_EQ(edit.text(), "séxy");
  EXPECT_EQ(edit.display().text(), "••••");
  // A bullet is three bytes, so display byte 7 lies in the third one, which stands for the x at
  // model byte 3, after the one-byte s and the two-byte é.
  EXPECT_EQ(edit.model_index(7), 3u);
  EXPECT_EQ(edit.display_selection_range({1, 3}), (ByteRange{3, 6}));

  edit.revealed = true;
  EXPECT_EQ(press(edit, "cmd+c"), KeyOutcome{});
  // Concealing overwrites the text itself, not just its display, hence the copy.
  TextEdit kept = edit;
  kept.conceal();
  EXPECT_EQ(kept.text(), "••••");

  edit.set_secure(false);
  // Turning secure off doesn't bring back the earlier steps or the bold: undo changes nothing and
  // the text is a plain paragraph.
  edit.undo();
  EXPECT_EQ(to_html(edit), "<p>séxy</p>");
}

TEST(Secure, TheFixedMaskHasNoInside) {
  const auto after = [](const char* keys) {
    TextEdit edit = TextEdit("stored key").secure();
    // In this mode enter makes a new line, where the default mode would submit.
    edit.mode = InputMode::MultiLine;
    EXPECT_EQ(edit.display().text(), "••••••••••••");
    press(edit, keys);
    return show(edit);
  };
  EXPECT_EQ(after("home left"), "stored key|");
  EXPECT_EQ(after("shift+left"), "^stored key|");
  // The first letter replaces the whole stored key. Left still can't go in front of it, so the b
  // lands after the a.
  EXPECT_EQ(after("a left b enter c back"), "ab\n|");
  for (const char* key : {"back", "del", "ctrl+k"}) EXPECT_EQ(after(key), "|");
}

TEST(Marks, Normalise) {
  const auto normalised = [](std::vector<MarkRange> marks, std::vector<Block> blocks = {}) {
    // The lines of this text start at bytes 0, 7 and 10, and the é takes bytes 10 and 11 of the
    // 13.
    return TextEdit::from_parts({base::WipingString("abcdef\ngh\néj"), marks, blocks})
        .document()
        .marks;
  };
  const Mark a = Mark::link("a");
  const Mark b = Mark::link("b");
  const Mark pill = Mark::pill("p");
  using Marks = std::vector<MarkRange>;
  // Touching ranges of one mark merge and the reversed one is dropped. An offset inside the é
  // moves back to 10, and an end past the text is cut to 13.
  EXPECT_EQ(normalised({{bold, {3, 6}}, {bold, {0, 3}}, {bold, {11, 99}}, {bold, {8, 7}}}),
            (Marks{{bold, {0, 6}}, {bold, {10, 13}}}));
  // A later link replaces the part of an earlier one that it covers, and the rest of the first
  // joins the third, which has the same target.
  EXPECT_EQ(normalised({{a, {0, 6}}, {b, {2, 4}}, {a, {6, 8}}}),
            (Marks{{a, {0, 2}}, {b, {2, 4}}, {a, {4, 8}}}));
  // Pills are taken by where they start: the one at 1 overlaps the one at 0 and is dropped.
  // Neighbours stay apart even with the same id, and the one from 5 to 8 would cross a line break.
  EXPECT_EQ(normalised({{pill, {1, 3}}, {pill, {0, 2}}, {pill, {2, 4}}, {pill, {5, 8}}}),
            (Marks{{pill, {0, 2}}, {pill, {2, 4}}}));
  // The second line is code and bears no marks, so the bold is split around bytes 7 to 10. The
  // third line has no block given and counts as an ordinary one.
  EXPECT_EQ(normalised({{bold, {0, 13}}}, {{}, {BlockKind::Code}}),
            (Marks{{bold, {0, 7}}, {bold, {10, 13}}}));
}

TEST(Marks, LinksToggleByTargetAndPillsAreAtomic) {
  TextEdit edit = TextEdit::from_html("<a href=a>abc</a><span data-pill=p>12345</span>");
  edit.set_selection(0, 2);
  edit.toggle_mark(Mark::link("b"));
  edit.set_selection(1, 2);
  // An empty target takes the link away.
  edit.toggle_mark(Mark::link(""));
  EXPECT_THAT(to_html(edit), testing::StartsWith(R"(<p><a href="b">a</a>b<a href="a">c</a>)"));

  // The pill covers bytes 3 to 8 and offsets inside it are moved out: the caret to 3, the anchor
  // at 6 to the far end at 8, and the insertion at 4 to behind the pill.
  edit.set_caret(5);
  EXPECT_EQ(edit.caret(), 3u);
  edit.set_selection(6, 1);
  EXPECT_EQ(show(edit), "a|bc12345^");
  edit.replace({4, 4}, "x");
  EXPECT_EQ(show(edit), "abc12345x|");
  edit.set_caret(0);
  edit.ime(Ime::preedit("zz"));
  // The two composed bytes at the start push the pill from 3 to 5 on display.
  EXPECT_THAT(edit.display_pills(), ElementsAre(Pill{{5, 10}, "p"}));
}

TEST(Marks, BecomeSpansForTheTextSystem) {
  const RichStyle style;
  const RichDisplay shown =
      TextEdit::from_html("<s>a</s><a href=t>b</a><pre>c").rich_display_specs(400, style);
  EXPECT_THAT(shown.strikes, ElementsAre(StrikeRange{0, 1}));
  EXPECT_THAT(shown.links, ElementsAre(Link{1, 2, "t"}));
  // The code block starts a new line, so the c is at byte 3, behind the line break at 2.
  EXPECT_THAT(shown.blocks, ElementsAre(Block{}, Block{BlockKind::Code}));
  ASSERT_EQ(shown.spans.size(), 2u);
  EXPECT_EQ(shown.spans[0].color, style.link_color);
  EXPECT_EQ(shown.spans[1], (Span{.start = 3, .end = 4, .mono = true}));
}

TEST(Paste, KeepsWhatTheInputAllows) {
  const std::string_view list = "<ul><li>1<li><b>2</b><br>3</ul>";
  const auto pasted = [](
                          std::string_view into, std::string_view html, std::string_view plain,
                          const std::function<void(TextEdit&)>& prepare = [](TextEdit&) {}) {
    TextEdit edit = TextEdit::from_html(into);
    prepare(edit);
    const Document before = edit.document();
    edit.paste_html(html, plain);
    const std::string result = to_html(edit);
    // Undoing in the helper checks for every case that a paste is one step.
    edit.undo();
    EXPECT_EQ(edit.document(), before);
    return result;
  };
  EXPECT_EQ(pasted("", list, "plain"), "<ul><li>1</li><li><strong>2</strong><br>3</li></ul>");
  // The first pasted line joins the paragraph it lands in and loses its bullet, while the c behind
  // the selection joins the last item and keeps its italics.
  EXPECT_EQ(pasted("<i>abc</i>", list, "plain", [](TextEdit& e) { e.set_selection(1, 2); }),
            "<p><em>a</em>1</p><ul><li><strong>2</strong><br>3<em>c</em></li></ul>");
  EXPECT_EQ(pasted("a", list, "", [](TextEdit& e) { e.mode = InputMode::SingleLine; }),
            "<p>a1 <strong>2</strong> 3</p>");
  // Disallowing all blocks turns the items into paragraphs but leaves the bold.
  EXPECT_EQ(pasted("", list, "", [](TextEdit& e) { e.set_allowed({.blocks = {}}); }),
            "<p>1</p><p><strong>2</strong><br>3</p>");
  EXPECT_EQ(pasted("", list, "plain", [](TextEdit& e) { e.rich = false; }), "<p>plain</p>");
  EXPECT_EQ(pasted("<pre>a", list, ""), "<pre><code>a1\n2\n3</code></pre>");
  // HTML that carries no formatting gives way to the plain text that came with it.
  EXPECT_EQ(pasted("", "<p>unformatted", "plain"), "<p>plain</p>");
  EXPECT_EQ(pasted("", "<blockquote>q", "q"), "<blockquote>q</blockquote>");
  EXPECT_EQ(pasted("a", "<blockquote>q", "q"), "<p>aq</p>");
  // An ordinary paste turns a pill into its text; the call below keeps it as a pill.
  EXPECT_EQ(pasted("", "<span data-pill=p>x", ""), "<p>x</p>");

  TextEdit edit = TextEdit::from_html("");
  edit.paste_html_with_pills("<span data-pill=p>x", "x");
  EXPECT_THAT(edit.pills(), ElementsAre(Pill{{0, 1}, "p"}));
}

// A failed ASSERT leaves just this function, so callers have to check for fatal failures to stop
// as well.
void expect_invariants(const TextEdit& edit) {
  const Document& document = edit.document();
  const std::string_view text = edit.text();
  ASSERT_TRUE(base::utf8::is_valid(text));
  ASSERT_EQ(document.blocks.size(), std::ranges::count(text, '\n') + 1u);
  ASSERT_EQ(edit.rich_display_specs(400, {}).blocks.size(),
            count_newlines(edit.display().text()) + 1);
  for (std::size_t end : {edit.anchor(), edit.caret()}) {
    // Both ends of the selection have to be on character boundaries and outside pills.
    ASSERT_EQ(base::utf8::floor_boundary(text, end), end);
    ASSERT_FALSE(document.pill_around(end));
  }
  for (const MarkRange& entry : document.marks) {
    ASSERT_TRUE(entry.range.start < entry.range.end && entry.range.end <= text.size());
    // A slice that is valid UTF-8 on its own shows that neither end of the mark cuts a character
    // in two.
    ASSERT_TRUE(base::utf8::is_valid(entry.range.of(text)));
    ASSERT_NE(document.block_at(entry.range.start).kind, BlockKind::Code);
    // Marks of different kinds may overlap; two of the same kind may not, even with different
    // targets.
    for (const MarkRange& other : document.marks) {
      ASSERT_FALSE(&other != &entry && other.mark.kind == entry.mark.kind &&
                   other.range.overlaps(entry.range));
    }
  }
}

TEST(TextEdit, RandomEditsKeepTheInvariantsAndUndoBackToTheStart) {
  const char* const keys[] = {
      "a",         "é",     "😀",   "back",       "del",       "enter",    "shift+enter",
      "alt+enter", "tab",   "left", "shift+left", "alt+right", "alt+back", "ctrl+k",
      "cmd+b",     "cmd+x", "down", "right",      "shift+tab", "cmd+z",    "shift+cmd+z"};
  const auto change = [&](TextEdit& edit, std::mt19937& random) {
    // Reaches one past the end and into the middle of characters and pills, so that the editor's
    // own clamping is put to work.
    const auto offset = [&] { return random() % (edit.text().size() + 2); };
    const std::function<void()> changes[] = {
        [&] { edit.set_selection(offset(), offset()); },
        [&] { edit.set_block({static_cast<BlockKind>(random() % 5), 9}); },
        [&] { edit.toggle_mark(Mark::link(std::to_string(random() % 2))); },
        [&] { edit.toggle_mark(Mark::pill("q")); },
        [&] { edit.paste("x\r\ny"); },
        [&] { edit.paste_html_with_pills("<i>i</i><pre>c</pre><span data-pill=r>pé</span>", ""); },
        [&] { edit.ime(random() % 2 ? Ime::preedit("k\na") : Ime::commit("か")); },
    };
    if (random() % 3 == 0) {
      changes[random() % std::size(changes)]();
    } else {
      press(edit, keys[random() % std::size(keys)]);
    }
  };
  for (unsigned seed = 0; seed < 150; ++seed) {
    SCOPED_TRACE(seed);
    TextEdit edit = TextEdit::from_html("<b>one</b> <span data-pill=p>two</span><ul><li>3<br>4");
    const Document start = edit.document();
    // A twin whose every state a view's copy holds on to takes a copy of its document for each
    // edit, where the model alone writes over the one before the last: both must agree.
    TextEdit twin = edit;
    std::optional<TextEdit> view;
    std::mt19937 random(seed);
    // Seeded alike, the two generators give both editors the same changes, as long as their texts
    // stay the same length.
    std::mt19937 twin_random(seed);
    for (int step = 0; step < 100; ++step) {
      // An owned copy, as the edit may write over the buffer that the view points into.
      const std::string was(edit.text());
      const TextRevision was_revision = edit.revision();
      change(edit, random);
      change(twin, twin_random);
      // A revision names its text: a new text has a new one, and one that names the change it
      // was made by tells it truly.
      const TextRevision& revision = edit.revision();
      if (edit.text() != was) {
        ASSERT_NE(revision.number, was_revision.number) << "step " << step;
      }
      // Revisions whose predecessor is given as 0 describe no change, so there is nothing to
      // replay for them.
      if (revision.number != was_revision.number && revision.after != 0) {
        ASSERT_EQ(revision.after, was_revision.number) << "step " << step;
        std::string made = was;
        made.replace(revision.start, revision.removed,
                     edit.text().substr(revision.start, revision.inserted));
        ASSERT_EQ(made, edit.text()) << "step " << step;
      }
      // Held until the next step replaces it, so the twin's document is shared whenever it is
      // edited.
      view = twin;
      ASSERT_EQ(twin.document(), edit.document()) << "step " << step;
      ASSERT_EQ(twin.range(), edit.range()) << "step " << step;
      ASSERT_NO_FATAL_FAILURE(expect_invariants(edit)) << "step " << step;
    }
    // A fresh edit drops whatever could still be redone, so that redoing everything ends exactly
    // here.
    edit.insert("last");
    const Document end = edit.document();
    // Goes round 101 times, enough for the 100 changes and the last insert at one step each, and
    // still below the history's limit of 128 steps.
    for (int step = 0; step <= 100; ++step) edit.undo();
    ASSERT_EQ(edit.document(), start);
    for (int step = 0; step <= 100; ++step) edit.redo();
    ASSERT_EQ(edit.document(), end);
  }
}

// The document before the last one is written over by the next edit, unless something still
// holds it, as the text an input showed does until the next commit.
TEST(TextEdit, TypingInALongTextWritesOverTheTextBeforeTheLastInsteadOfCopyingIt) {
  std::string text;
  while (text.size() < 200'000) text += "SELECT 1;\n";
  TextEdit edit(text);
  edit.set_caret(text.size() / 2);
  std::vector<const char*> buffers;
  for (const char* typed : {"a", "b", "\n", "c", "d"}) {
    edit.replace(edit.range(), typed, true);
    // The pointers are kept for comparison and not read through, since the buffers behind them are
    // reused.
    buffers.push_back(edit.text().data());
  }
  // Two buffers take turns: the third edit writes into the one the first left, the fourth into the
  // one the second left.
  EXPECT_EQ(buffers[2], buffers[0]);
  EXPECT_EQ(buffers[4], buffers[2]);
  EXPECT_EQ(buffers[3], buffers[1]);
  EXPECT_NE(buffers[1], buffers[0]);

  // What a view showed stays as it was while the model types on past it.
  const DisplayText shown = edit.display();
  const std::string was(edit.text());
  // Each é is taken out again by the backspace after it, so these four keys leave the text
  // unchanged before the x goes in.
  for (int key = 0; key < 4; ++key) press(edit, key % 2 ? "back" : "é");
  press(edit, "x");
  EXPECT_EQ(shown.text(), was);
  // Six typed bytes sit at the middle, followed by the character that was there before.
  EXPECT_EQ(edit.text().substr(text.size() / 2, 7), "ab\ncdx" + text.substr(text.size() / 2, 1));
  EXPECT_EQ(edit.document().blocks.size(), count_newlines(edit.text()) + 1);
  for (int step = 0; step < 10; ++step) edit.undo();
  EXPECT_EQ(edit.text(), text);
}

}  // namespace
}  // namespace weft::edit
