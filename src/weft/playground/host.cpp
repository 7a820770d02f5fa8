/*
 * Connects the runtime's frame and key handling to the playground's `Live` state. Input seldom
 * changes the stage directly: it becomes requests, which `prepare_commit` inspects for their
 * effect on focus and `before_commit` then applies, so the two must run in that order. Keys pass
 * through the toggle chord, the application's typing handler, a focused text field and a focused
 * side slot before they reach list navigation. The keyboard region follows the focus, but it can
 * also be given away directly, by a pointer press for instance, and the last seen focus tells the
 * two apart.
 */
#include "weft/playground/host.h"

#include <algorithm>

#include "weft/runtime/host/application.h"

namespace weft::playground {
namespace {

namespace command = runtime::stage_command;

constexpr std::string_view kSide = "playground-side";
constexpr std::string_view kFilter = "playground-filter";
constexpr std::string_view kSlot = "playground-slot-";

bool is_side(std::string_view key) {
  return key == kSide;
}

// The bare prefix names no slot, so something must follow it.
bool is_slot(std::optional<std::string_view> key) {
  return key && key->starts_with(kSlot) && key->size() > kSlot.size();
}

std::optional<std::string> focus_name(const runtime::KeyPath& focus) {
  return focus ? std::optional(focus.str()) : std::nullopt;
}

}  // namespace

// The newest SetFocus queued in this call wins over the window's focus, which doesn't change until
// the commands are carried out. After `set_focus({}, true)` this already answers with an empty
// path.
const runtime::KeyPath& Host::Turn::focus() const {
  for (auto each = commands.rbegin(); each != commands.rend(); ++each) {
    if (const auto* moved = std::get_if<command::SetFocus>(&*each)) return moved->path;
  }
  return view.focus();
}

void Host::Turn::set_focus(runtime::KeyPath path, std::optional<bool> visible) const {
  commands.emplace_back(command::SetFocus{std::move(path), visible});
}

void Host::Turn::invalidate() const {
  commands.emplace_back(command::Invalidate{});
}

States Host::states(AnyState application) {
  return live_->states(application);
}

AnyState Host::key_state(AnyState application) {
  return live_->key_state(application);
}

void Host::request(std::vector<Request> requests) {
  for (Request& each : requests) live_->request(std::move(each));
}

bool Host::poll(el::Tx& tx, double clock) {
  // The clock is kept even when nothing is polled, since triggers are queued at `now`.
  live_->now = clock;
  if (!live_->wants_poll()) return false;
  const bool changed = live_->poll_stage(tx, clock);
  for (KeyEvent& key : live_->take_keys()) pressed_.push_back(std::move(key));
  return changed;
}

void Host::prepare_commit(const runtime::StageView& view, runtime::StageCommands& commands) {
  const Turn turn{view, commands};
  sync_region(turn);
  // The requests are only looked at here; `before_commit` takes them off the queue, after which
  // this could no longer be told.
  const Live::Pending pending = live_->pending();
  stage_changes_ = pending.stage;
  if (pending.stage && turn.focus()) {
    // Replay and variant requests leave a focus in the side column alone; opening, closing or
    // selecting clears it. An unknown position counts as outside the column.
    const bool in_side = view.focus_within(is_side).value_or(false);
    if (!pending.spares_side || !in_side) turn.set_focus({}, std::nullopt);
  }
}

void Host::before_commit(double clock, const runtime::StageView& view,
                         runtime::StageCommands& commands) {
  if (live_->apply(view.application().state, clock)) {
    commands.emplace_back(command::RefreshCaches{});
    // Requests that leave the stage as it was, such as a new size or fold, refresh the caches
    // without leaving the stage.
    if (stage_changes_) commands.emplace_back(command::LeaveStage{});
  }
  // While open the stage sets the pace of motion; while closed the playground keeps the window's.
  if (live_->open) {
    commands.emplace_back(command::SetTimeScale{live_->time_scale});
  } else {
    live_->time_scale = view.time_scale();
  }
  // A story that runs on its own is polled every frame, as the application is, so the window may
  // not rest on it until its next commit.
  if (live_->wants_poll()) commands.emplace_back(command::WakeAt{clock});
}

el::El Host::view(runtime::Cx& cx, AnyState application, Size viewport) {
  return live_->view(application, cx, viewport);
}

runtime::NodeIndex Host::hosted_root(const runtime::StageTree& tree) const {
  if (!live_->open) return live_->show_bar ? 1 : 0;
  if (const auto stage = tree.first_with_key([](auto key) { return is_stage(key); })) {
    // A staged scene's tree begins at the element after the stage, while a page is hosted at the
    // stage element itself.
    return live_->staged ? *stage + 1 : *stage;
  }
  // One past the last element, so no element lies in a hosted tree while no stage is found.
  return tree.element_count();
}

void Host::sync_region(const Turn& turn) {
  const bool by_hover = turn.view.focus_follows_pointer();
  const std::optional<std::string> focus = focus_name(turn.focus());
  // `see_focus` comes first because it must record the focus even when hover moved it. An
  // unchanged focus returns early, so a region given by a press or key isn't taken back on the
  // next call.
  if (!live_->see_focus(focus) || !focus || by_hover) return;
  const std::optional<bool> in_side = turn.view.focus_within(is_side);
  if (!in_side) return;
  const Region region = *in_side ? Region::Side
                        : turn.view.focus_within([](auto key) { return is_stage(key); }).value()
                            ? Region::Stage
                            : Region::List;
  if (std::exchange(live_->region, region) != region) turn.invalidate();
}

void Host::give_region(const Turn& turn, Region region) {
  // The focus is recorded with the region, so the next `sync_region` doesn't take it for a fresh
  // move and override the region given here.
  live_->see_focus(focus_name(turn.focus()));
  if (std::exchange(live_->region, region) != region) turn.invalidate();
}

void Host::to_list(const Turn& turn) {
  turn.set_focus({}, true);
  give_region(turn, Region::List);
}

std::vector<runtime::KeyPath> Host::side_paths(const Turn& turn) const {
  return turn.view.focusable_within(is_side);
}

void Host::focus_changed(const runtime::StageView& view, runtime::StageCommands& commands) {
  const bool slot = is_slot(view.focused_key());
  if (std::exchange(live_->side_focused, slot) != slot) Turn{view, commands}.invalidate();
}

void Host::pressed(Point point, const runtime::StageView& view, runtime::StageCommands& commands) {
  if (!live_->open) return;
  const float window = view.viewport().width;
  const auto [sidebar, side] = live_->fitted(window);
  // With a window of 1000, a sidebar of 200 and a side column of 300, x below 201 is the list, x
  // from 700 on is the side column, and the rest is the stage.
  give_region({view, commands}, point.x < sidebar + 1      ? Region::List
                                : point.x >= window - side ? Region::Side
                                                           : Region::Stage);
}

std::optional<bool> Host::begin_staged(const runtime::StageView& view) {
  if (!live_->open) return std::nullopt;
  // Kept for `end_staged`, because a staged key is handled as if the stage had the keyboard.
  saved_region_ = live_->region;
  // A focus outside every stage steps aside, so that stage-level key handling applies.
  const bool aside = view.focus_within([](auto key) { return is_stage(key); }) == false;
  live_->region = Region::Stage;
  live_->stage_keys = true;
  return aside;
}

void Host::end_staged(const runtime::KeyPath& returned) {
  live_->stage_keys = false;
  // The returned focus is recorded before the region is restored, so that it doesn't count as a
  // move at the next sync.
  if (returned) live_->see_focus(returned.str());
  live_->region = saved_region_;
}

bool Host::filter_keys(const KeyEvent& event, el::Tx& tx, const Turn& turn) {
  if (event.modifiers.any()) return false;
  if (event.key == Key::Escape) {
    // The first Escape clears the text and keeps the field focused; only an Escape on an empty
    // field leaves it.
    if (!live_->controls.filter.text().empty()) {
      live_->controls.filter.replace_text({});
      turn.invalidate();
    } else {
      turn.set_focus({}, true);
    }
    return true;
  }
  if (event.key != Key::Down && event.key != Key::Enter) return false;
  // Down takes the first story among the visible rows, while Enter takes the first match even
  // inside a folded group. Enter finds none if the current story already matches, and then only
  // the focus leaves the field.
  const auto story = event.key == Key::Down ? live_->first_shown() : live_->first_match();
  if (story) tx.requests.playground.push_back({.kind = Request::Kind::Select, .index = *story});
  turn.set_focus({}, true);
  return true;
}

bool Host::take_key(const KeyEvent& event, el::Tx& tx, const runtime::StageView& view,
                    runtime::StageCommands& commands) {
  const Turn turn{view, commands};
  const runtime::Application& app = view.application();
  offered_ = false;
  Live& live = *live_;
  // In a real window too: no desktop shortcut stands in for the chord, so routing takes it here.
  if (live.toggle && !tx.input.staged && live.toggle->matches_key(event)) {
    // A held chord is consumed on each repeat but toggles only once.
    if (!tx.input.repeat) tx.toggle_playground();
    return true;
  }
  if (live.open && live.typing(app.state) && app.on_key) {
    offered_ = true;
    if (const AnyState state = live.key_state(app.state)) {
      if (app.on_key(States{state}, event, tx)) return true;
      // The handler declined the key, so a `paint_only` it may have set must not carry over to the
      // handling below.
      tx.paint_only = false;
    }
  }
  if (!live.open) return false;
  sync_region(turn);

  const std::optional<std::string_view> key = view.focused_key();
  // Keys never reach list navigation while a text field has the focus; in a field other than the
  // filter they are reported as unhandled.
  if (view.focus_takes_text()) return key == kFilter && filter_keys(event, tx, turn);
  if (is_slot(key) && !view.focus_follows_pointer()) {
    if (event.key == Key::Escape || event.key == Key::Tab) {
      to_list(turn);
      return true;
    }
    if (live.side_key(event, tx)) return true;
  }
  return carry_out(live.nav(event, live.region), tx, turn);
}

bool Host::carry_out(const Nav& nav, el::Tx& tx, const Turn& turn) {
  using Kind = Nav::Kind;
  switch (nav.kind) {
    case Kind::Unhandled: return false;
    case Kind::Consumed: return true;
    case Kind::Request: {
      // Replays and triggers would fire again on each key repeat, and staged keys must not fire
      // them either. Such keys are still consumed.
      const bool fires =
          nav.request.kind == Request::Kind::Replay || nav.request.kind == Request::Kind::Trigger;
      if (!(fires && (tx.input.repeat || tx.input.staged)))
        tx.requests.playground.push_back(nav.request);
      return true;
    }
    case Kind::EnterSide: {
      const auto paths = side_paths(turn);
      if (!paths.empty()) turn.set_focus(paths.front(), true);
      // The region moves even when the side column has nothing to focus, so its keys still apply.
      give_region(turn, Region::Side);
      return true;
    }
    case Kind::EnterStory:
      turn.set_focus({}, true);
      give_region(turn, Region::Stage);
      return true;
    case Kind::FocusFilter:
      if (auto filter = turn.view.path_of_key(kFilter)) turn.set_focus(std::move(*filter), true);
      return true;
    case Kind::BackToList: to_list(turn); return true;
    case Kind::CycleSide: {
      const auto paths = side_paths(turn);
      if (paths.empty()) return true;
      const auto at =
          turn.view.focus_follows_pointer() ? paths.end() : std::ranges::find(paths, turn.focus());
      const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(paths.size());
      std::ptrdiff_t target = nav.step > 0 ? 0 : count - 1;
      // C++ `%` keeps the sign, so `count` is added before the second `%`. With three paths,
      // stepping -1 from the first gives -1, then 2, the last. Without a known position, the
      // step's sign picks the first or last path.
      if (at != paths.end()) target = ((at - paths.begin() + nav.step) % count + count) % count;
      turn.set_focus(paths[static_cast<std::size_t>(target)], true);
      tx.reveal(paths[static_cast<std::size_t>(target)].str());
      return true;
    }
  }
  return false;
}

bool Host::take_escape(el::Tx& tx, const runtime::StageView& view,
                       runtime::StageCommands& commands) {
  const Turn turn{view, commands};
  if (!live_->open) return false;
  sync_region(turn);
  // From the stage or side column, Escape goes back to the list; only from the list does it close
  // the playground.
  if (live_->region != Region::List) {
    turn.set_focus({}, true);
    give_region(turn, Region::List);
  } else {
    tx.close_playground();
  }
  return true;
}

}  // namespace weft::playground
