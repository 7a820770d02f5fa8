/*
 * Applies keys, input method events and pastes to the text input that has the focus. Edits go
 * through `edit_focused`, which finds the application's model, changes it, reports a changed text
 * to the input's handler and then carries out the copy, blur or submit that the edit asked for.
 * Handlers may replace or drop the model, so pointers to it are not kept across their calls.
 * Without a focused input, input method events go to the application's hook and pastes to the
 * window's handlers.
 */
#include "weft/runtime/input/text_inputs.h"

#include <utility>

#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/input/default_button.h"
#include "weft/runtime/input/desktop_text_keys.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/input/key_up_router.h"
#include "weft/runtime/selection/input_clicks.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/text/cursor.h"

namespace weft::runtime {
namespace {

/// The lines of a mounted input. Few keys ask for them, so they are laid out on demand.
class InputLines final : public edit::LineGeometry {
 public:
  /// `input` is the node's input as it shows now.
  InputLines(text::TextSystem& text, const Node& node, const el::InputSpec& input, float scale)
      : text_(text), node_(node), input_(input), scale_(scale) {}

  std::optional<std::size_t> move_line(std::size_t index, bool down) const override {
    return text::move_line(layout(), index, down);
  }
  std::size_t line_edge(std::size_t index, bool forward) const override {
    return text::line_edge(layout(), index, forward);
  }

 private:
  // The node's own layout may be that of the placeholder.
  const text::Layout& layout() const {
    // The result is kept for the life of this object, which `type` creates anew for each key, so
    // it cannot outlast the text it was made from.
    if (!layout_) {
      el::TextSpec spec = *node_.text;
      spec.replace_content(el::displayed_text(input_.edit));
      // The width is in unscaled units: a node 200 wide with a horizontal inset of 20 at scale 2
      // is laid out at 360.
      const float width = node_.local.width - node_.inset.horizontal();
      layout_ = el::layout_for_spec(text_, spec, scale_, width * scale_);
    }
    return *layout_;
  }

  text::TextSystem& text_;
  const Node& node_;
  const el::InputSpec& input_;
  float scale_;
  mutable text::LayoutRef layout_;
};

// Keys refused here stay untaken, so that later stages such as the window commands can have them.
bool reaches_model(const KeyEvent& event, const edit::TextEdit& model) {
  switch (event.key.kind) {
    case Key::PageUp:
    case Key::PageDown:
    case Key::Tab:
    case Key::Function:
    case Key::ContextMenu: return false;
    case Key::Command:
      // Paste is missing from the letters because its content arrives as an action of its own.
      return std::u32string_view(U"acxz").contains(event.key.character) ||
             model.format_chord(event);
    case Key::Text:
      // Text typed with Cmd or Ctrl is refused unless the event counts as a control binding.
      return !(event.modifiers.cmd || event.modifiers.ctrl) || event.control_binding();
    default: return true;
  }
}

void paste_into(edit::TextEdit& model, const clipboard::ClipboardContent& content) {
  const std::string_view plain = content.text.view();
  // HTML is used only by a rich model that is not secure. Any other model gets the plain text,
  // even if the clipboard holds both.
  if (content.html && model.rich && !model.is_secure()) {
    if (content.own_pills) return model.paste_html_with_pills(content.html->view(), plain);
    return model.paste_html(content.html->view(), plain);
  }
  // An empty clipboard deletes the selection; one that holds only other things leaves it.
  const bool holds_other = content.html || content.rtf || content.image || !content.files.empty();
  if (!plain.empty() || !holds_other) model.paste(plain);
}

}  // namespace

bool TextInputs::offer_key(const KeyEvent& event, el::Tx& tx) {
  const el::InputSpec* input = focused_input(tree_, keyboard_);
  if (!input) return false;
  // A modifier alone leaves the remembered click in place.
  if (event.key != Key::Modifier) clicks_.clear_last();
  // Taken before the handler runs, as the comparison below needs the text from before.
  const edit::TextEdit shown = input->edit;
  if (!input->on_input_key || !input->on_input_key(app_.states(), event, tx)) return false;

  // A handler that types for the input has its caret kept in view like any other edit.
  const edit::TextEdit* model = model_of(*input, app_.states());
  // The model may be gone after the handler. The key still counts as taken; only the caret request
  // is skipped.
  if (model && model->text() != shown.text()) keyboard_.input_edited = true;
  return true;
}

bool TextInputs::edit_tab(const KeyEvent& event, el::Tx& tx) {
  const el::InputSpec* input = focused_input(tree_, keyboard_);
  // When this answers false, Tab goes on to the controls stage, where it moves the focus.
  // Single-line and secure inputs take that way every time.
  if (event.key != Key::Tab || event.modifiers.chord() || !input || input->single_line ||
      input->secure) {
    return false;
  }
  // Tab is typed in a code block or a list, Shift+Tab only in a list, so Shift+Tab in code still
  // leaves the field.
  const bool in_code = !event.modifiers.shift && input->edit.active_block().kind == BlockKind::Code;
  return (in_code || input->edit.selection_in_list()) && type(event, tx);
}

bool TextInputs::edit_key(const KeyEvent& event, el::Tx& tx) {
  const el::InputSpec* input = focused_input(tree_, keyboard_);
  if (!input) return false;
  // The translation may yield nothing, in which case the key is not taken.
  const std::optional<KeyEvent> meant = env_.desktop_text_keys() ? desktop_text_key(event) : event;
  return meant && reaches_model(*meant, input->edit) && type(*meant, tx);
}

bool TextInputs::type(const KeyEvent& event, el::Tx& tx) {
  std::string html;
  const bool taken = edit_focused(tx, [&](edit::TextEdit& model) {
    const bool copies = event.key.is_command('c') || event.key.is_command('x');
    // Must precede `model.key`, since a cut removes the selection that the HTML is made from.
    if (copies && model.rich) html = model.selected_html();

    std::optional<InputLines> lines;
    // An input without text of its own passes no geometry, and the model gets null.
    if (const auto index = tree_.find(keyboard_.focus); index && tree_[*index].text) {
      const Node& node = tree_[*index];
      lines.emplace(text_, node, *keyboard_.input_copies.input_of(tree_, node), env_.scale());
    }
    edit::KeyOutcome outcome = model.key(event, lines ? &*lines : nullptr);
    // A held Enter or Escape may go on editing but does not submit or leave the field again and
    // again.
    if (tx.input.repeat) outcome.submit = outcome.blur = false;
    return outcome;
  });

  auto& write = tx.requests.clipboard_write;
  // Added only after `edit_focused` has returned, because the copy request is made while the
  // outcome is carried out. A secret write gets no HTML.
  if (!html.empty() && write && !write->is_secret()) write->content.html.emplace(html);
  return taken;
}

bool TextInputs::edit_focused(el::Tx& tx, const Change& change) {
  const el::InputSpec* input = focused_input(tree_, keyboard_);
  edit::TextEdit* model = input ? model_of(*input, app_.states()) : nullptr;
  // Nothing has been touched at this point, so the caller can treat the input as not taken.
  if (!model) return false;
  clicks_.clear_last();

  // Copies share their text, so this costs nothing and leaves no unwiped secret behind.
  const edit::TextEdit before = *model;
  const edit::KeyOutcome outcome = change(*model);
  tx.requests.instant = !input->animated_edits;
  // Set even when the text stays the same, since a key may only have moved the caret.
  keyboard_.input_edited = true;

  // A handler may move or drop the model, so it is fetched anew after each.
  model = model_of(*input, app_.states());
  // A caret move leaves the text equal and does not call the change handler.
  if (input->on_input_change && model && model->text() != before.text()) {
    input->on_input_change(app_.states(), tx);
    model = model_of(*input, app_.states());
    // Marked after the handler and on the model fetched anew, so the mark also lands on one that
    // the handler put in place.
    if (model) model->edited = true;
  }
  // The submit handler is handed over as a separate object, because the focus may move before it
  // is called.
  carry_out(outcome, el::TxHandler(input->on_submit), tx);
  return true;
}

void TextInputs::carry_out(const edit::KeyOutcome& outcome, const el::TxHandler& on_submit,
                           el::Tx& tx) {
  // Copied first, since leaving the field changes `keyboard_.focus` while the log still needs the
  // old path.
  const KeyPath path = keyboard_.focus;
  if (outcome.copy) tx.copy(*outcome.copy);
  if (outcome.blur) leave(path);
  if (!outcome.submit) return;
  if (on_submit) {
    log_.input({"submit ", path.view()});
    // Overrides what `edit_focused` set for the edit itself.
    tx.requests.instant = false;
    on_submit(app_.states(), tx);
  } else {
    press_default_button(tree_, app_, log_, tx);
  }
}

// A field left by Escape hands the keyboard to the list it works with, the rows that a filter
// narrows say, rather than to nothing, where the arrows and letters that follow would be lost.
void TextInputs::leave(const KeyPath& field) {
  const auto index = tree_.find(field);
  // A field that is no longer in the tree gives an empty path, and the focus is then cleared.
  KeyPath list = index ? nearest_list(tree_, *index) : KeyPath();
  if (list) {
    focus_.set_focus(std::move(list));
  } else {
    focus_.clear_focus();
  }
}

bool TextInputs::run(const action::Ime& ime, el::Tx& tx) {
  const weft::Ime& event = ime.event;
  const bool switches = event.kind == Ime::Kind::Enabled || event.kind == Ime::Kind::Disabled;
  // Asked before the event is applied. An empty preedit carries no text but may end a composition,
  // and afterwards `composing` could no longer tell.
  const bool carries_text = !event.text.empty() || composing(tree_, keyboard_, app_);
  // A composition that the hook has begun stays with it even if an input gets the focus meanwhile.
  // Enabling and disabling go to the hook in any case.
  const bool for_hook =
      switches || (app_.on_ime && keyboard_.ime_hook_active) || !focused_input(tree_, keyboard_);

  const bool taken =
      for_hook ? offer_to_hook(event, tx) : edit_focused(tx, [&](edit::TextEdit& model) {
        model.ime(event);
        return edit::KeyOutcome{};
      });
  // Tells the key-up router to hold back the release of the key behind this text.
  if (taken && carries_text) key_ups_.note_taken_by_ime();
  return taken;
}

bool TextInputs::offer_to_hook(const weft::Ime& event, el::Tx& tx) {
  if (!app_.on_ime) return false;
  // An empty preedit ends the hook's composition just as a commit does. The flag is updated before
  // the hook is called, so it does not depend on the hook's answer.
  if (event.kind == Ime::Kind::Preedit) keyboard_.ime_hook_active = !event.text.empty();
  if (event.kind == Ime::Kind::Commit) keyboard_.ime_hook_active = false;
  const AnyState state = app_.key_state();
  return state && app_.on_ime(States{state}, event, tx);
}

bool TextInputs::run(const action::Paste& paste, el::Tx& tx) {
  const KeyPath target = paste_target(tree_, keyboard_);
  // A paste meant for one field is dropped if the target has changed since; one that names no
  // target goes wherever the target is now.
  if (paste.target && *paste.target != target) return false;

  if (!target) {
    const el::Handlers* handlers = window_paste_handlers(tree_, app_);
    const bool taken = handlers && handlers->on_paste(app_.states(), paste.content, tx);
    if (taken) log_.input({"paste window"});
    return taken;
  }

  const el::InputSpec& input = *focused_input(tree_, keyboard_);
  const bool taken = edit_focused(tx, [&](edit::TextEdit&) {
    // The default paste runs only if the handler declines, into a model fetched after it. Since
    // both happen inside `edit_focused`, text that the handler inserted is reported to
    // `on_input_change` as well.
    if (!input.on_input_paste || !input.on_input_paste(app_.states(), paste.content, tx)) {
      if (edit::TextEdit* model = model_of(input, app_.states())) paste_into(*model, paste.content);
    }
    return edit::KeyOutcome{};
  });
  if (taken) log_.input({"paste field"});
  return taken;
}

}  // namespace weft::runtime
