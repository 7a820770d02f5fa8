/*
 * Types, presses keys, pastes and composes text in a field, then checks the text model, the focus
 * and the requests to the host. Most tests use one form: its view is built from the state, edits
 * are written back to the model in that state, and handlers add to a list of calls whose order is
 * compared. The form's window focuses the field on creation, so input can follow at once. Host
 * events need a frame before their effect is checked, which its send method adds.
 */
#include <gmock/gmock.h>

#include "weft/edit/text_edit.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/host_event.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"

namespace weft::runtime::test {
namespace {

namespace on = host_event;
using clipboard::ClipboardContent;
using edit::TextEdit;
using el::El;
using el::Tx;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

struct Form {
  TextEdit text;
  // Both flags are read whenever the view is built, so a test can also switch them while the
  // window is open.
  bool single_line = true;
  bool submits = true;
  std::vector<std::string> calls;
};

El field(const Form& form) {
  El input = el::text_input(form.text, {}).key("field").w(200).on_edit(&Form::text);
  // Runs after the edit has reached the model, so each entry is the whole text at that point, not
  // the letter typed.
  input.on_input_change([](Form& state) { state.calls.emplace_back(state.text.text()); });
  if (form.single_line) input.single_line();
  if (form.submits) input.on_submit([](Form& state) { state.calls.push_back("submit"); });
  return input;
}

El form_view(const Form& form) {
  // As the default button it receives Enter when the field does not submit, and it gives Tab a
  // place to go.
  El ok = el::row().key("ok").size(9, 9).focusable().default_button().on_press(
      [](Form& state) { state.calls.push_back("ok"); });
  // Catches a paste that is meant for the window rather than the field.
  return el::column(field(form), std::move(ok)).on_paste([](Form& state) {
    state.calls.push_back("window paste");
    return true;
  });
}

/// The application over `form`, with the hooks that `hook` gives it.
Application form_application(Form form, const std::function<void(Application&)>& hook) {
  Application application = Application::of(std::move(form), form_view);
  // The hook is optional, and calling an empty std::function would throw.
  if (hook) hook(application);
  return application;
}

struct FormWindow : Harness<Form> {
  explicit FormWindow(Form form = {}, weft::runtime::Settings settings = {},
                      const std::function<void(Application&)>& hook = {})
      : Harness(form_application(std::move(form), hook), {.viewport = {400, 300}},
                std::move(settings)) {
    focus("field");
  }

  // Without the frame, the expectations that follow would look at the state before the event took
  // effect.
  void send(HostEvent event) {
    runtime.handle(std::move(event));
    frame();
  }
  // The requests stay in the runtime's outbox, so the reference is good only while this window
  // lives.
  const ClipboardRequests& clipboard() {
    return weft::runtime::part<weft::runtime::HostOutbox>(runtime).clipboard();
  }
};

TEST(TextInput, TellsOfEachChangeAndSubmitsOnce) {
  FormWindow window;
  window.type("hé");
  // Moving the caret is no change of text, so it adds no call.
  window.key(Key::Left);
  window.key(Key::Enter);
  // A held Enter must not submit a second time.
  window.runtime.handle(weft::runtime::host_event::KeyRepeated{{Key::Enter}});
  window.frame();
  EXPECT_THAT(window.state.calls, ElementsAre("h", "hé", "submit"));
  EXPECT_EQ(window.node("field").text->content, "hé");

  // The view is rebuilt without a submit handler, so Enter passes on to the default button.
  window.update([](Form& form) { form.submits = false; });
  window.key(Key::Enter);
  EXPECT_EQ(window.state.calls.back(), "ok");

  // There is no list in this form to take the keyboard, so Escape leaves nothing focused, and the
  // model is told as well.
  window.key(Key::Escape);
  EXPECT_EQ(window.focused(), "");
  EXPECT_FALSE(window.state.text.focused);
}

// Escape out of a field hands the keyboard to the list nearest to it, the rows that a filter above
// them narrows say, and within it to the selected item; never to a button beside the field.
TEST(TextInput, EscapeHandsTheKeyboardToTheNearestList) {
  // The defaults give a list beside the filter; the flags swap it for a grid or leave it out.
  struct Pane {
    TextEdit filter;
    bool grid = false;
    bool near_list = true;
  };
  const auto item = [](std::string key, bool selected) {
    return el::row().key(std::move(key)).size(9, 9).focusable().focus_selected(selected);
  };
  const auto view = [item](const Pane& pane) {
    // Comes first in the tree, so a search by tree order alone would find it before the nearer
    // rows.
    El far = el::column(item("far-item", false)).key("far").role("list").focus_group();
    El field = el::text_input(pane.filter, {}).key("filter").w(200).single_line();
    El bar = el::row(field.on_edit(&Pane::filter), item("clear", false)).key("bar");
    // The grid has no items and takes the focus itself. In the list, "r1" is marked as selected
    // and must win over "r0", which comes first.
    El rows = pane.grid ? el::row().key("grid").size(50, 50).role("grid").focusable()
                        : el::column(item("r0", false), item("r1", true)).key("rows").role("list");
    if (!pane.grid) rows.focus_group();
    El shown = el::column(std::move(bar));
    if (pane.near_list) shown.child(std::move(rows));
    return el::column(std::move(far), shown.key("pane"));
  };
  struct Case {
    Pane pane;
    const char* focused;
  };
  // The third case has no list near the filter, so the far one gets the keyboard, by its only
  // item.
  for (const auto& [pane, focused] :
       {Case{{}, "r1"}, Case{{.grid = true}, "grid"}, Case{{.near_list = false}, "far-item"}}) {
    SCOPED_TRACE(focused);
    Harness<Pane> window(view, pane);
    window.focus("filter");
    window.type("x");
    window.key(Key::Escape);
    EXPECT_EQ(window.focused(), focused);
    EXPECT_FALSE(window.state.filter.focused);
  }
}

TEST(TextInput, LeavesOtherChordsToTheApplication) {
  FormWindow window({}, {}, [](Application& application) {
    application.on_key = [](Form& form, const KeyEvent& event) {
      form.calls.push_back(to_string(event.key));
      return true;
    };
  });
  // The field keeps a and z for selecting all and undo, even with nothing to undo. The chords with
  // b and k, and PageDown, reach the hook.
  for (char letter : {'a', 'b', 'z', 'k'}) window.key(Key::command(letter), kCmd);
  window.key(Key::PageDown);
  EXPECT_THAT(window.state.calls, ElementsAre("Command('b')", "Command('k')", "PageDown"));
}

TEST(TextInput, FollowsTheDesktopsKeysOnlyWhenTheHostAsks) {
  struct Case {
    KeyEvent event;
    std::string desktop;
    std::string literal;
  };
  constexpr Modifiers kAlt{.alt = true};
  // Each row gives the caret as "|", first with the desktop's keys and then without. For example,
  // cmd with Left goes back one word to offset 8 on the desktop, but otherwise to the start of the
  // line at 4.
  for (const Case& each : std::vector<Case>{
           {{Key::Left, kCmd}, "one\ntwo |three four\nfive", "one\n|two three four\nfive"},
           {{Key::Backspace, kCmd}, "one\ntwo | four\nfive", "one\n| four\nfive"},
           {{Key::Home}, "one\n|two three four\nfive", "|one\ntwo three four\nfive"},
           {{Key::End}, "one\ntwo three four|\nfive", "one\ntwo three four\nfive|"},
           {{Key::End, kCmd}, "one\ntwo three four\nfive|", "one\ntwo three four\nfive|"},
           {{Key::Up}, "one|\ntwo three four\nfive", "one|\ntwo three four\nfive"},
           {{Key::typed("f"), kAlt}, "one\ntwo three| four\nfive", "one\ntwo threef| four\nfive"},
       }) {
    for (bool desktop : {true, false}) {
      Form form{.text = TextEdit("one\ntwo three four\nfive"), .single_line = false};
      // Just after "three": 4 for the first line with its break, 4 for "two " and 5 for the word.
      form.text.set_caret(13);
      FormWindow window(form);
      // Set before the key is sent, since it decides how that key is read.
      runtime_tests::EnvWriter::edit(window.runtime).desktop_text_keys = desktop;
      window.key(each.event.key, each.event.modifiers);
      const TextEdit& text = window.state.text;
      // Marks the caret in a copy of the text, so one comparison covers both content and position.
      EXPECT_EQ(std::string(text.text()).insert(text.caret(), "|"),
                desktop ? each.desktop : each.literal)
          << to_string(each.event.key);
    }
  }

  FormWindow window;
  runtime_tests::EnvWriter::edit(window.runtime).desktop_text_keys = true;
  window.type("x");
  // Undo and redo each count as a change, so the calls show the text going from "x" to empty and
  // back.
  window.key(Key::command('z'), kCmd);
  window.key(Key::command('y'), kCmd);
  EXPECT_THAT(window.state.calls, ElementsAre("x", "", "x"));
}

TEST(TextInput, CopiesOnlyWhatIsSelectedAndNeverASecret) {
  // Returns a copy of the write request, as the window is gone when the lambda ends. It is empty
  // when nothing was copied.
  const auto copied = [](TextEdit text, bool select) {
    FormWindow window({.text = std::move(text)});
    if (select) window.key(Key::command('a'), kCmd);
    window.key(Key::command('c'), kCmd);
    return window.clipboard().write;
  };
  EXPECT_FALSE(copied(TextEdit("plain"), false));
  // Everything is selected here, so it is the secure mark alone that stops the copy.
  EXPECT_FALSE(copied(TextEdit("hunter2").secure(), true));
  EXPECT_EQ(copied(TextEdit("plain"), true)->content.text.view(), "plain");
  EXPECT_FALSE(copied(TextEdit("plain"), true)->content.html);
  EXPECT_TRUE(
      copied(TextEdit::from_html("<b>bold</b>"), true)->content.html->view().contains("bold"));
}

TEST(TextInput, TabIndentsAListInsteadOfLeavingIt) {
  FormWindow list(
      {.text = TextEdit::from_html("<ul><li>a</li><li>b</li></ul>"), .single_line = false});
  // Read before Tab, so the check does not depend on the level at which a list starts.
  const int level = list.state.text.active_block().level;
  list.key(Key::Tab);
  EXPECT_EQ(list.state.text.active_block().level, level + 1);
  EXPECT_EQ(list.focused(), "field");

  // Also takes several lines but holds no list, so Tab moves the focus on as usual.
  FormWindow plain({.single_line = false});
  plain.key(Key::Tab);
  EXPECT_EQ(plain.focused(), "ok");
}

TEST(TextInput, ACompositionOwnsEnterAndEndsWithTheFocus) {
  // Its host reads the requests from each frame's output.
  FormWindow window({}, {.hand_requests = true}, [](Application& application) {
    application.on_ime = [](Form& form, const Ime& event) {
      form.calls.emplace_back(event.text.view());
      return true;
    };
  });
  // While a composition is open, Enter does not submit and Escape does not take the focus, so the
  // later commit still lands in the field. The hook hears nothing either.
  window.send(on::InputMethod{Ime::preedit("に")});
  window.key(Key::Enter);
  window.key(Key::Escape);
  EXPECT_THAT(window.state.calls, IsEmpty());
  window.send(on::InputMethod{Ime::commit("日")});
  EXPECT_THAT(window.state.calls, ElementsAre("日"));

  window.send(on::InputMethod{Ime::preedit("ほ")});
  // Moving the focus drops the unfinished text from the model and asks the host to reset its input
  // method.
  window.focus("ok");
  EXPECT_FALSE(window.state.text.preedit());
  EXPECT_TRUE(window.runtime.output().requests.ime_reset);

  // This commit comes after the field lost the focus. It goes to the application's hook, and the
  // field keeps its earlier text.
  window.send(on::InputMethod{Ime::commit("本")});
  EXPECT_EQ(window.state.calls.back(), "本");
  EXPECT_EQ(window.state.text.text(), "日");
}

TEST(TextInput, APasteGoesOnlyToWhoeverAskedForIt) {
  FormWindow window;
  window.runtime.handle(weft::runtime::host_event::PhysicalKey{
      {PhysicalInput::Kind::Key, kCmd, true, false, PhysicalKey::KeyV},
      Fallback{{Key::command('v'), kCmd}}});
  window.frame();
  // The request names the field that asked. It is copied because the host's answer has to carry
  // the same path back.
  const std::optional<KeyPath> target = window.clipboard().paste;
  ASSERT_EQ(target, window.node("field").path);
  window.send(on::Pasted{ClipboardContent("secret"), target});
  EXPECT_THAT(window.take_log(), Contains("paste field"));

  window.focus("ok");
  // The answer is still addressed to the field, which has lost the focus, so it is dropped and
  // does not fall through to the window's handler. An empty path does reach that handler.
  window.send(on::Pasted{ClipboardContent("late"), target});
  EXPECT_THAT(window.state.calls, ElementsAre("secret"));
  window.send(on::Pasted{ClipboardContent("any"), KeyPath()});
  EXPECT_THAT(window.state.calls, ElementsAre("secret", "window paste"));
}

TEST(TextInput, PastesTheFlavourThatItsModelTakes) {
  const auto pasted = [](TextEdit text, ClipboardContent content) {
    FormWindow window({.text = std::move(text)});
    // Selects the old text first, so a paste that is taken replaces it instead of adding to it.
    window.key(Key::command('a'), kCmd);
    window.send(on::Pasted{std::move(content)});
    return std::string(window.state.text.text());
  };
  const ClipboardContent both = ClipboardContent("plain").with_html("<b>rich</b>");
  ClipboardContent files;
  files.files = {"/a"};
  // A plain model takes the plain flavour and one made from HTML takes the rich one, unless it is
  // secure. Files alone leave the text as it was, while empty content still replaces the selection
  // with nothing.
  EXPECT_EQ(pasted(TextEdit("old"), both), "plain");
  EXPECT_EQ(pasted(TextEdit::from_html("old"), both), "rich");
  EXPECT_EQ(pasted(TextEdit::from_html("old").secure(), both), "plain");
  EXPECT_EQ(pasted(TextEdit("old"), files), "old");
  EXPECT_EQ(pasted(TextEdit("old"), {}), "");
}

TEST(TextInput, SurvivesAChangeHandlerThatDropsItsModel) {
  // The model sits behind a pointer so that the change handler can drop it in the middle of
  // typing.
  struct Editor {
    std::shared_ptr<TextEdit> text = std::make_shared<TextEdit>();
  };
  Harness<Editor> window([](const Editor& editor) -> El {
    // Once the model is gone there is nothing to build a field from, and dereferencing the pointer
    // would be undefined.
    if (!editor.text) return el::row();
    return el::text_input(*editor.text, {})
        .key("field")
        .w(100)
        .on_edit([](Editor& state) { return state.text.get(); })
        .on_input_change([](Editor& state) { state.text.reset(); });
  });
  window.focus("field");
  // The change made by "a" already drops the model, so "b" arrives when there is no field left.
  window.type("ab");
  EXPECT_EQ(window.focused(), "");
}

TEST(TextInput, StillTakesTextAfterItsRowHasScrolledAway) {
  Harness<Form> window([](const Form&) {
    el::RowSource rows{1000, [](const Form&, std::size_t row) { return std::to_string(row); },
                       [](const Form& form, std::size_t row) -> El {
                         // Row 1 alone holds the field; the others are blank rows of the same
                         // height of 20.
                         return row == 1 ? el::row(field(form)).h(20) : el::row().h(20);
                       }};
    return el::column(el::column().key("rows").growth().virtualize(20).virtual_rows(rows))
        .key("list")
        .size(300, 200)
        .scroll_y();
  });
  window.focus("field");
  window.type("a");
  // At 20 a row this is row 750 of 1000, so row 1 is far outside the 200 high viewport and its
  // field is no longer built.
  window.update([](Form&, Tx& tx) { tx.scroll({.key = "list", .y = 15000}); });
  window.settle();
  ASSERT_FALSE(window.has("field"));

  // The field is not in the tree now, yet the typed text must still reach its model.
  window.type("bc");
  EXPECT_EQ(window.state.text.text(), "abc");
  // Scrolling back builds the field again, which must have kept the focus and show the text typed
  // meanwhile.
  window.update([](Form&, Tx& tx) { tx.scroll({.key = "list", .y = 0}); });
  window.settle();
  EXPECT_EQ(window.focused(), "field");
  EXPECT_EQ(window.node("field").text->content, "abc");
}

}  // namespace
}  // namespace weft::runtime::test
