#pragma once

#include <functional>

#include "weft/edit/text_edit.h"
#include "weft/el/handlers.h"
#include "weft/runtime/host/action.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct TextInputsNeeds {
  const WindowEnv& env_;
  const Application& app_;
  weft::text::TextSystem& text_;
  EventSink& log_;
  const NodeTree& tree_;
  InputClicks& clicks_;
  KeyboardState& keyboard_;
  FocusController& focus_;
  KeyUpRouter& key_ups_;
};

/// Edits the focused text input. The application owns the model: it is changed in place, and the
/// input's handlers are told afterwards. Each operation answers whether it took the input.
class TextInputs : TextInputsNeeds {
 public:
  explicit TextInputs(TextInputsNeeds needs) : TextInputsNeeds(needs) {}

  /// Asks the input's own key handler.
  bool offer_key(const KeyEvent& event, el::Tx& tx);
  /// Tab indents in a list and types in a code block, instead of moving the focus.
  bool edit_tab(const KeyEvent& event, el::Tx& tx);
  bool edit_key(const KeyEvent& event, el::Tx& tx);

  bool run(const action::Ime& ime, el::Tx& tx);
  /// Dropped when the focus has moved since it was asked for.
  bool run(const action::Paste& paste, el::Tx& tx);

 private:
  using Change = std::function<edit::KeyOutcome(edit::TextEdit&)>;

  bool type(const KeyEvent& event, el::Tx& tx);
  bool edit_focused(el::Tx& tx, const Change& change);
  void carry_out(const edit::KeyOutcome& outcome, const el::TxHandler& on_submit, el::Tx& tx);
  /// Moves the focus out of a field that Escape left.
  void leave(const KeyPath& field);
  bool offer_to_hook(const weft::Ime& event, el::Tx& tx);
};

}  // namespace weft::runtime
