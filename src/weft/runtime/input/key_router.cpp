/*
 * Offers one logical key to a fixed row of stages and stops at the first that answers true. Facts
 * that a handler could change under way, such as whether anything had the focus, are read once at
 * the start and carried along with the event and the transaction. A stage that answers false
 * clears `paint_only`, so whatever it did before declining still gets a full commit. Modifier
 * changes skip the row and take a shorter path, which ends at the key-up router for releases.
 */
#include "weft/runtime/input/key_router.h"

#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/stage.h"
#include "weft/runtime/input/default_button.h"
#include "weft/runtime/input/focus_keys.h"
#include "weft/runtime/input/key_up_router.h"
#include "weft/runtime/input/modifier_keys.h"
#include "weft/runtime/input/staged_input.h"
#include "weft/runtime/input/text_inputs.h"
#include "weft/runtime/input/window_keys.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

bool is_navigation(const Key& key) {
  switch (key.kind) {
    case Key::Left:
    case Key::Right:
    case Key::Up:
    case Key::Down:
    case Key::Home:
    case Key::End:
    case Key::PageUp:
    case Key::PageDown:
    case Key::Tab: return true;
    default: return false;
  }
}

/// A handler that declines must not talk a later stage out of its commit.
bool unless_declined(bool taken, el::Tx& tx) {
  // Every stage and every element handler that declines passes through here, so one handler's
  // claim to be paint-only does not outlast its own refusal.
  if (!taken) tx.paint_only = false;
  return taken;
}

}  // namespace

bool KeyRouter::route(const KeyEvent& event, bool repeat, el::Tx& tx) {
  struct RoutingStage {
    bool (KeyRouter::*take)(const Routing&);
    /// Its handlers are key handlers, which may want to know the physical key.
    bool sees_physical_code;
  };
  // The order is the priority. Composition comes first, so an Enter or Escape meant for the input
  // method reaches no handler. Element handlers precede the default button, so a focused element
  // can claim Enter for itself. `input_tab` precedes `controls`, otherwise Tab would move the
  // focus before a list or code block could indent.
  static constexpr RoutingStage kStages[] = {
      {&KeyRouter::composition, false},       {&KeyRouter::element_handlers, true},
      {&KeyRouter::default_button, false},    {&KeyRouter::stage, true},
      {&KeyRouter::hook_without_focus, true}, {&KeyRouter::input_handler, true},
      {&KeyRouter::input_tab, false},         {&KeyRouter::controls, false},
      {&KeyRouter::text_editing, false},      {&KeyRouter::hook_with_focus, true},
      {&KeyRouter::window_commands, false},   {&KeyRouter::page_keys, false},
      {&KeyRouter::stage_escape, false},
  };

  // The marking is read before a navigation key turns `focus_visible` on below. The first arrow
  // press on an unmarked focus therefore still arrives with `was_marked` false.
  const Routing key{event, tx, static_cast<bool>(keyboard_.focus),
                    keyboard_.focus_visible || keyboard_.pointer_focus};
  tx.input.focus_key = focused_key(tree_, keyboard_);
  tx.input.repeat = repeat;
  // Returning here keeps a modifier from making the focus visible and from reaching the default
  // button, the controls or the window commands. Its repeats are offered to nobody.
  if (event.key == Key::Modifier) return !repeat && route_modifier(key);
  if (!event.modifiers.chord() && is_navigation(event.key)) keyboard_.focus_visible = true;

  // Kept aside because the loop overwrites the field on each pass: `composition` sees None,
  // `element_handlers` the real code, `default_button` None again.
  const PhysicalKey code = tx.input.physical_code;
  for (const auto& [take, sees_physical_code] : kStages) {
    tx.input.physical_code = sees_physical_code ? code : PhysicalKey::None;
    if (unless_declined((this->*take)(key), tx)) return true;
  }
  return false;
}

bool KeyRouter::route_modifier(const Routing& key) {
  if (!modifier_keys_.enabled()) return false;
  // `had_focus` lets just one of the two hook stages through. Without a focus the application
  // hears of the modifier before the input's handler, with one after it.
  for (auto take :
       {&KeyRouter::hook_without_focus, &KeyRouter::input_handler, &KeyRouter::hook_with_focus}) {
    if (unless_declined((this->*take)(key), key.tx)) return true;
  }
  // A press that nobody took ends here with false; a release still gets its turn with the key-up
  // handlers.
  return !key.event.key.pressed && key_ups_.route(key.event.key, key.tx);
}

bool KeyRouter::composition(const Routing& key) {
  return (key.event.key == Key::Enter || key.event.key == Key::Escape) &&
         composing(tree_, keyboard_, app_);
}

bool KeyRouter::element_handlers(const Routing& key) {
  const auto focused = tree_.find(keyboard_.focus);
  // A focused text input is passed over, since its own handler has a later stage.
  if (!focused || tree_[*focused].input || !tree_[*focused].takes_focus() ||
      !tree_.reachable(*focused)) {
    return false;
  }
  for (NodeIndex index : tree_.up_from(*focused)) {
    // The walk from the focused element outwards ends at the first blocked one, so handlers
    // further out are not asked either.
    if (tree_.blocked(index)) break;
    const el::KeyHandler& on_key = tree_[index].focus->on_key;
    if (on_key && unless_declined(on_key(app_.states(), key.event, key.tx), key.tx)) return true;
  }
  return false;
}

bool KeyRouter::default_button(const Routing& key) {
  // Enter in a text input is left to the editing stage, which itself presses the default button
  // when the input submits and has no submit handler.
  if (key.event.key != Key::Enter || key.event.modifiers.any() || focused_input(tree_, keyboard_)) {
    return false;
  }
  const auto focused = tree_.find(keyboard_.focus);
  if (focused && takes_return(tree_, keyboard_, *focused)) return false;
  return press_default_button(tree_, app_, log_, key.tx);
}

bool KeyRouter::stage(const Routing& key) {
  return stage_.take_key(key.event, key.tx);
}

bool KeyRouter::hook_without_focus(const Routing& key) {
  return !key.had_focus && offer_to_hook(key);
}

bool KeyRouter::input_handler(const Routing& key) {
  return inputs_.offer_key(key.event, key.tx);
}

bool KeyRouter::input_tab(const Routing& key) {
  return inputs_.edit_tab(key.event, key.tx);
}

bool KeyRouter::controls(const Routing& key) {
  const KeyEvent& event = key.event;
  if (event.modifiers.chord()) return false;
  // Tab and Escape return whatever their call answers and do not fall through to `operate`. An
  // Escape that dismisses no modal goes on to text editing and, at the end of the row, to
  // `stage_escape`.
  if (event.key == Key::Tab) return focus_keys_.tab(event.modifiers.shift, key.tx);
  if (event.key == Key::Escape) return focus_keys_.dismiss_modal(key.tx);
  return focus_keys_.operate(event, key.was_marked, key.tx);
}

bool KeyRouter::text_editing(const Routing& key) {
  return inputs_.edit_key(key.event, key.tx);
}

bool KeyRouter::hook_with_focus(const Routing& key) {
  if (!key.had_focus || !offer_to_hook(key)) return false;
  if (log_.on()) {
    const bool secret =
        key.event.key == Key::Text && is_secure_input(tree_, keyboard_, keyboard_.focus);
    log_.input({"key ", secret ? "[redacted]" : to_string(key.event.key)});
  }
  return true;
}

bool KeyRouter::window_commands(const Routing& key) {
  // A held key selects, copies or opens the menu once, at its first press.
  return !key.tx.input.repeat && (window_keys_.select_all_or_copy(key.event, key.tx) ||
                                  window_keys_.context_menu(key.event, key.tx));
}

bool KeyRouter::page_keys(const Routing& key) {
  return window_keys_.page(key.event, key.tx);
}

bool KeyRouter::stage_escape(const Routing& key) {
  return key.event.key == Key::Escape && !key.event.modifiers.any() && stage_.take_escape(key.tx);
}

bool KeyRouter::offer_to_hook(const Routing& key) {
  // A stage that is typing has had this key already, since `stage` runs before both hook stages.
  // Modifier changes are exempt because `route_modifier` does not offer them to the stage.
  const bool offered_already = key.event.key != Key::Modifier && app_.stage && app_.stage->typing();
  if (!app_.on_key || offered_already) return false;
  const AnyState state = app_.key_state();
  return state && app_.on_key(States{state}, key.event, key.tx);
}

}  // namespace weft::runtime
