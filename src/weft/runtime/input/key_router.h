#pragma once

#include "weft/core/keys.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct KeyRouterNeeds {
  const Application& app_;
  EventSink& log_;
  const NodeTree& tree_;
  KeyboardState& keyboard_;
  const ModifierKeys& modifier_keys_;
  KeyUpRouter& key_ups_;
  TextInputs& inputs_;
  FocusKeys& focus_keys_;
  WindowKeys& window_keys_;
  StagedInput& stage_;
};

/// Decides who gets a key press: it is offered to one stage after another until one takes it.
class KeyRouter : KeyRouterNeeds {
 public:
  explicit KeyRouter(KeyRouterNeeds needs) : KeyRouterNeeds(needs) {}

  /// Answers whether a stage took the key. A repeat never presses, submits or dismisses.
  bool route(const KeyEvent& event, bool repeat, el::Tx& tx);

 private:
  /// One key on its way.
  struct Routing {
    const KeyEvent& event;
    el::Tx& tx;
    bool had_focus;
    /// The user could see where the focus was.
    bool was_marked;
  };

  bool route_modifier(const Routing& key);

  bool composition(const Routing& key);
  bool element_handlers(const Routing& key);
  bool default_button(const Routing& key);
  bool stage(const Routing& key);
  bool hook_without_focus(const Routing& key);
  bool input_handler(const Routing& key);
  bool input_tab(const Routing& key);
  bool controls(const Routing& key);
  bool text_editing(const Routing& key);
  bool hook_with_focus(const Routing& key);
  bool window_commands(const Routing& key);
  bool page_keys(const Routing& key);
  bool stage_escape(const Routing& key);

  bool offer_to_hook(const Routing& key);
};

}  // namespace weft::runtime
