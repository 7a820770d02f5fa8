/*
 * Runs one action at a time through a visitor that lives only for that action. The visitor either
 * finds the element's handler by its path in the tree and calls it, or passes the action on to the
 * part that handles keys, text, links, wheel or files. They write into one fresh transaction,
 * which is merged into the frame's at the end whether or not a handler ran. Before the visit an
 * observer may get a note of what the action is aimed at; after it, a paint-only result asks for a
 * relatch instead of another run of the view.
 */
#include "weft/runtime/input/action_dispatcher.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "weft/runtime/host/application.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/frame_observer.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/input_time.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/input/host_replies.h"
#include "weft/runtime/input/key_dispatch.h"
#include "weft/runtime/input/key_up_router.h"
#include "weft/runtime/input/text_inputs.h"
#include "weft/runtime/input/transactions.h"
#include "weft/runtime/lifecycle.h"
#include "weft/runtime/pointer/file_drops.h"
#include "weft/runtime/pointer/wheel_router.h"
#include "weft/runtime/selection/input_clicks.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

/// They were meant for a commit that will not run, and must not colour the next one.
void drop_commit_hints(el::Requests& requests) {
  requests.instant = requests.settle = false;
  requests.motion.reset();
  requests.color_spring.reset();
}

}  // namespace

/// Each overload answers whether the application's state may have changed.
class ActionDispatcher::Call : ActionDispatcherNeeds {
 public:
  Call(const ActionDispatcherNeeds& needs, float& drag_carry, el::Tx& tx)
      : ActionDispatcherNeeds(needs), drag_carry_(drag_carry), tx_(tx) {}

  // The window and the focus.

  bool operator()(const action::WindowFocus& window) {
    // This comes before the search for a root, so a held key is forgotten on a lost focus even
    // when no handler listens.
    if (!window.focused) keys_.forget_held_key();
    const auto root = application_root(tree_, app_);
    return root && call(tree_[*root].handlers->on_window_focus, window.focused, tx_);
  }
  bool operator()(const action::Focus& focus) {
    focus_.set_focus(focus.path, false);
    return true;
  }
  bool operator()(const action::HoverFocus& focus) {
    // Without a path the focus itself stays put; only its mark as set by the pointer goes, and the
    // answer is true just the first time, when the mark was still there.
    if (!focus.path) return std::exchange(keyboard_.pointer_focus, false);
    focus_.set_focus(focus.path, false);
    // Set after the move, since `set_focus` clears this mark whenever the path changes.
    keyboard_.pointer_focus = true;
    tx_.instant();
    return true;
  }
  bool operator()(const action::Blur&) {
    if (!keyboard_.focus) return false;
    focus_.clear_focus();
    return true;
  }
  bool operator()(const action::Dismiss& dismiss) {
    // Copied out before the focus is cleared, so what follows does not lean on the node. The
    // answer is true even when the modal has no dismiss handler, as the focus was cleared by then.
    const std::optional<el::ModalSpec> modal = handlers(dismiss.path).modal;
    if (!modal) return false;
    focus_.clear_focus();
    call(modal->dismiss, tx_);
    return true;
  }

  // The pointer.

  bool operator()(const action::PointerMove& move) {
    return call(handlers(move.path).on_pointer_move, move.event, tx_);
  }
  bool operator()(const action::Hover& hover) { return call(handlers(hover.path).on_hover, tx_); }
  bool operator()(const action::HoverChange& change) {
    return call(hover_change_handler(change), change.hovered, tx_);
  }
  bool operator()(const action::Press& press) {
    tx_.input.button = press.button;
    return logged_call("press ", press.path, handlers(press.path).on_press, tx_);
  }
  bool operator()(const action::DoublePress& press) {
    return logged_call("double press ", press.path, handlers(press.path).on_double_press, tx_);
  }
  bool operator()(const action::SecondaryPress& press) {
    return logged_call("secondary press ", press.path, handlers(press.path).on_secondary_press,
                       press.event, tx_);
  }
  bool operator()(const action::Drag& event) {
    const el::DragHandler& on_drag = handlers(event.path).on_drag;
    if (!on_drag) return false;
    el::Drag drag = event.drag;
    const el::Phase phase = drag.phase;
    // Down starts from 0 and later phases get what the handler left last: if it leaves 12 on Down,
    // the next Move arrives with 12, and if that one leaves 15, the one after arrives with 15.
    drag.carry = phase == el::Phase::Down ? 0 : drag_carry_;
    tx_.input.button = drag.button;
    if (phase == el::Phase::Move) tx_.instant();

    call(on_drag, drag, tx_);
    drag_carry_ = drag.carry;
    if (phase != el::Phase::Move) log_.input({"drag ", event.path.view(), " ", to_string(phase)});
    return true;
  }
  bool operator()(const action::DragStart& start) {
    return call(handlers(start.path).on_drag_start, tx_);
  }
  bool operator()(const action::DragEnd& end) {
    log_.input({"drag-end ", end.path.view(), " ", to_string(end.outcome)});
    return call(handlers(end.path).on_drag_end, end.outcome, tx_);
  }
  bool operator()(const action::Link& link) { return links_.press(link.path, link.link, tx_); }
  bool operator()(const action::LinkSecondary& link) {
    return links_.secondary_press(link.path, link.link, link.point, tx_);
  }
  bool operator()(const action::Wheel& wheel) { return wheel_.run(wheel, tx_); }
  bool operator()(const action::Gesture& gesture) { return wheel_.run(gesture, tx_); }
  bool operator()(const action::Files& files) { return drops_.run(files, tx_); }

  // Reports.

  bool operator()(const action::SelectionChange& report) {
    const bool ran = call(handlers(report.path).on_selection_change, report.change, tx_);
    // A listener that selects in answer must not hear of that again.
    if (tx_.requests.select_request) tx_.requests.select_request->quiet = true;
    return ran;
  }
  bool operator()(const action::ScrollEnd& report) {
    return call(handlers(report.path).watch->on_scroll_end, report.at_end);
  }
  bool operator()(const action::ScrollRemaining& report) {
    return call(handlers(report.path).watch->on_scroll_remaining, report.beyond);
  }
  bool operator()(const action::VisibleRows& report) {
    const el::VisibleRowsHandler& handler = handlers(report.path).watch->on_visible_rows;
    // The handler's own answer counts here, unlike with `call`, which answers true for whichever
    // handler ran.
    return handler && handler(app_.states(), report.first, report.end);
  }
  bool operator()(const action::LayoutRect& report) {
    return call(handlers(report.path).watch->on_layout, report.rect, tx_);
  }
  bool operator()(const action::ScreenRect& report) {
    return call(handlers(report.path).watch->on_screen_rect, report.rect);
  }
  bool operator()(const action::Drawn& report) {
    return call(handlers(report.path).watch->on_drawn, report.rect, tx_);
  }

  // Keys and text.

  bool operator()(const action::PhysicalKey& key) { return keys_.run(key, tx_); }
  bool operator()(const action::Key& key) { return keys_.run(key, tx_); }
  bool operator()(const action::KeyUp& key) { return key_ups_.route(key.event.key, tx_); }
  bool operator()(const action::Ime& ime) { return inputs_.run(ime, tx_); }
  bool operator()(const action::Paste& paste) { return inputs_.run(paste, tx_); }
  bool operator()(const action::InputClick& click) {
    return clicks_.run(click, tx_, [&] { focus_.set_focus(click.path, false); });
  }

  // Answers to earlier requests.

  bool operator()(const action::ClipboardReply& reply) {
    const auto read = outbox_.take_clipboard_read(reply.id, Passkey<ActionDispatcher>(lifecycle_));
    return read && call(*read, reply.content, tx_);
  }
  bool operator()(const action::FileDialog& reply) { return replies_.run(reply, tx_); }

 private:
  /// No handlers at all for an element that is gone.
  const el::Handlers& handlers(const KeyPath& path) const {
    static const el::Handlers none;
    const auto index = tree_.find(path);
    return index ? *tree_[*index].handlers : none;
  }

  // Answers whether there was a handler, not whether it changed anything.
  template <class Handler, class... Arguments>
  bool call(const Handler& handler, Arguments&&... arguments) const {
    if (!handler) return false;
    // The arguments go on as lvalues, not forwarded, so a handler that takes a reference writes
    // into the caller's object; this is how `drag.carry` can come back.
    handler(app_.states(), arguments...);
    return true;
  }

  template <class Handler, class... Arguments>
  bool logged_call(std::string_view what, const KeyPath& path, const Handler& handler,
                   Arguments&&... arguments) const {
    if (handler) log_.input({what, path.view()});
    return call(handler, arguments...);
  }

  /// An element that left while it was hovered is still told that it no longer is.
  el::FlagHandler hover_change_handler(const action::HoverChange& change) {
    // The element's own handler comes first, then the one kept for it as an orphan, and last, only
    // when the hover ends, that of a node on its way out. The result is a value, as the orphan is
    // erased here.
    el::FlagHandler orphaned;
    auto& orphans = pointer_.orphan_hover_handlers;
    if (const auto orphan = std::ranges::find(orphans, change.path, &PointerState::Orphan::path);
        orphan != orphans.end()) {
      orphaned = std::move(orphan->on_hover_change);
      // Erased even when the element is back and its own handler wins, so a kept handler is used
      // at most once.
      orphans.erase(orphan);
    }
    if (const el::FlagHandler& own = handlers(change.path).on_hover_change) return own;
    if (orphaned || change.hovered) return orphaned;
    const auto leaving = tree_.find_or_leaving(change.path);
    return leaving ? tree_[*leaving].handlers->on_hover_change : el::FlagHandler();
  }

  // Refers to the dispatcher's own field, so the carry outlives this visitor, which is made anew
  // for each action.
  float& drag_carry_;
  el::Tx& tx_;
};

bool ActionDispatcher::run(const Action& action, el::Tx& frame) {
  FrameObserver* observer = app_.observer.get();
  std::optional<ActionNote> note;
  if (observer) {
    observer->action_begins(action);
    // The note is made before the handler runs, since keys are named by the focus and the handler
    // may move it.
    if (observer->times_interactions()) note = note_of(action);
    if (note) observer->action_named(*note);
  }
  const auto started = note ? std::optional(std::chrono::steady_clock::now()) : std::nullopt;
  el::Tx tx = transactions_.open();
  // The lambda ends the guard with the visit, so it no longer holds when the transaction is
  // merged.
  bool changed = [&] {
    const Lifecycle::NoTransitions handling(lifecycle_);
    return std::visit(Call(*this, drag_carry_, tx), action);
  }();
  // This stands before the paint-only step, which sets `changed` to false, so paint-only actions
  // are timed too.
  if (note && changed) {
    const auto seconds = [](auto time) { return std::chrono::duration<double>(time).count(); };
    observer->action_handled(input::time::current(), seconds(started->time_since_epoch()),
                             seconds(std::chrono::steady_clock::now() - *started));
  }

  if (tx.paint_only && traits_of(action).may_be_paint_only) {
    // A physical key keeps its hints even when it only paints.
    if (!std::holds_alternative<action::PhysicalKey>(action)) drop_commit_hints(tx.requests);
    // The view need not run again, so true becomes false and a relatch is asked for instead; if
    // nothing changed, neither the relatch nor the count happens.
    if (std::exchange(changed, false)) {
      invalidation_.ask_relatch(Invalidation::RelatchKey(Passkey<ActionDispatcher>(lifecycle_)));
      ledger_.count_paint_only(CommitLedger::InputKey(Passkey<ActionDispatcher>(lifecycle_)));
    }
  }
  frame.merge(std::move(tx));
  return changed;
}

std::optional<ActionNote> ActionDispatcher::note_of(const Action& action) const {
  const ActionTraits traits = traits_of(action);
  if (traits.label.empty()) return std::nullopt;
  ActionNote note{.label = traits.label, .rank = traits.rank};
  const bool by_focus = std::holds_alternative<action::PhysicalKey>(action) ||
                        std::holds_alternative<action::Key>(action) ||
                        std::holds_alternative<action::Ime>(action) ||
                        std::holds_alternative<action::Paste>(action);
  // Keys, composition and pastes are aimed at whatever has the focus; for the rest the action
  // itself gives the target.
  const KeyPath target = by_focus ? keyboard_.focus : target_of(action);
  // Files count as aimed at the window whatever they are over, a wheel or gesture only when it has
  // no target, and a key, composition or paste only when nothing has the focus. Such a note
  // carries no control and no route.
  const bool to_window = std::holds_alternative<action::Files>(action) ||
                         (by_focus && keyboard_.focus.view().empty()) ||
                         ((std::holds_alternative<action::Wheel>(action) ||
                           std::holds_alternative<action::Gesture>(action)) &&
                          target.view().empty());
  if (!to_window) {
    note.control = target.view();
    note.route = route_of(target);
    if (std::holds_alternative<action::PhysicalKey>(action) ||
        std::holds_alternative<action::Key>(action)) {
      const auto focused = tree_.find(target);
      if (focused && tree_[*focused].input) note.label = "key_edit";
    }
  }
  if (const auto modal = tree_.modal_root()) note.modal = tree_[*modal].path.view();
  return note;
}

std::optional<std::string_view> ActionDispatcher::route_of(const KeyPath& path) const {
  const auto found = tree_.find(path);
  if (!found) return std::nullopt;
  // Half the viewport's area: 800 by 600 gives 240000, so a 400 by 600 pane just qualifies and a
  // 100 by 30 button is passed over. The floor of 1 keeps empty nodes from qualifying while the
  // viewport is empty.
  const double least = std::max(0.5 * env_.viewport().width * env_.viewport().height, 1.0);
  for (const NodeIndex index : tree_.up_from(*found)) {
    const Node& node = tree_[index];
    if (node.key_size && double(node.rect.width) * double(node.rect.height) >= least)
      return node.path.view();
  }
  return std::nullopt;
}

}  // namespace weft::runtime
