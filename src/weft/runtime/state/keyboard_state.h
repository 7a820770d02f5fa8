#pragma once

#include <map>

#include "weft/core/keys.h"
#include "weft/el/cold.h"
#include "weft/el/text_spec.h"
#include "weft/runtime/state/input_copies.h"
#include "weft/runtime/tree/key_path.h"

namespace weft::runtime {

/// Where the keyboard is. Only `FocusController` moves the focus; see "focus_queries.h" for what
/// follows from this record and a tree.
struct KeyboardState {
  /// Empty when nothing has the focus.
  KeyPath focus;
  /// The focus that was last set, or that the last commit left while no press was under way.
  KeyPath requested_focus;
  /// The focus as the running commit found it.
  KeyPath previous_focus;
  /// The keyboard was used, so focus rings show.
  bool focus_visible = false;
  /// The focus came from hovering.
  bool pointer_focus = false;
  /// A modal closed with nothing to give the keyboard back to, so the next element that the view
  /// starts the keyboard in takes it, as it does before anything has had the focus.
  bool unplaced = false;
  /// Among the links of the focused element's text.
  std::optional<std::size_t> focused_link;

  /// The inputs of virtual rows that are not mounted, which can keep the focus. The commit
  /// maintains them.
  std::map<KeyPath, Cold<el::InputSpec>> kept_inputs;
  /// The mounted inputs as changes of focus have left them since the last commit.
  InputCopies input_copies;

  Modifiers modifiers{};
  /// The focused input was edited in this frame step, so its caret must come into view.
  bool input_edited = false;
  /// The application's input-method hook owns a composition.
  bool ime_hook_active = false;
};

}  // namespace weft::runtime
