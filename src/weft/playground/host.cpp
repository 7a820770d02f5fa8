#include "weft/playground/host.h"

#include <algorithm>

#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft_motion/scene/scene.h"

namespace weft::playground {
namespace {

constexpr std::string_view kSide = "playground-side";
constexpr std::string_view kFilter = "playground-filter";
constexpr std::string_view kSlot = "playground-slot-";

bool is_side(std::string_view key) {
  return key == kSide;
}

}  // namespace

Host::Host(std::unique_ptr<Live> live, runtime::Runtime& runtime)
    : live_(std::move(live)),
      app_(runtime::part<runtime::Application>(runtime)),
      tree_(runtime::part<runtime::NodeTree>(runtime)),
      keyboard_(runtime::part<runtime::KeyboardState>(runtime)),
      focus_(runtime::part<runtime::FocusController>(runtime)),
      pointer_(runtime::part<runtime::PointerRouter>(runtime)),
      keys_(runtime::part<runtime::Keyboard>(runtime)),
      log_(runtime::part<runtime::EventLog>(runtime)),
      invalidation_(runtime::part<runtime::Invalidation>(runtime)),
      motion_(runtime::part<runtime::MotionState>(runtime)),
      timeline_(runtime::part<runtime::Timeline>(runtime)),
      scene_(runtime::part<weft_motion::Scene>(runtime)),
      env_(runtime::part<runtime::WindowEnv>(runtime)) {}

States Host::states(AnyState application) {
  return live_->states(application);
}

AnyState Host::key_state(AnyState application) {
  return live_->key_state(application);
}

void Host::request(std::vector<Request> requests) {
  for (Request& each : requests) live_->request(std::move(each));
  invalidation_.dirty = true;
}

bool Host::poll(el::Tx& tx, double clock) {
  live_->now = clock;
  if (!live_->wants_poll()) return false;
  const bool changed = live_->poll_stage(tx, clock);
  for (KeyEvent& key : live_->take_keys()) {
    if (log_.on()) log_.input({"press ", to_string(key.key)});
    keys_.queue_key(std::move(key), false, true);
  }
  return changed;
}

void Host::before_commit(double clock) {
  sync_region();
  const Live::Pending pending = live_->pending();
  if (pending.stage && keyboard_.focus) {
    const auto focused = focused_node();
    const bool in_side = focused && inside(*focused, is_side);
    if (!pending.spares_side || !in_side) focus_.set_focus({});
  }
  if (live_->apply(app_.state, clock)) {
    invalidation_.caches_stale = true;
    if (pending.stage) leave_stage();
  }
  // While open the stage sets the pace of motion; while closed the playground keeps the window's.
  if (live_->open) {
    motion_.time_scale = live_->time_scale;
  } else {
    live_->time_scale = motion_.time_scale;
  }
  // A story that runs on its own is polled every frame, as the application is, so the window may
  // not rest on it until its next commit.
  if (live_->wants_poll()) timeline_.wake_at(clock);
}

void Host::leave_stage() {
  for (const runtime::Node& node : tree_.nodes().subspan(tree_.live_count())) {
    if (scene_.is_leaving(node.id)) scene_.unmount(node.id);
  }
  pointer_.leave_stage();
}

el::El Host::view(runtime::Cx& cx) {
  return live_->view(app_.state, cx, env_.viewport);
}

runtime::NodeIndex Host::hosted_root() const {
  if (!live_->open) return live_->show_bar ? 1 : 0;
  for (runtime::NodeIndex index = 0; index < tree_.live_count(); ++index) {
    const auto key = tree_[index].key();
    if (key && is_stage(*key)) return live_->staged ? index + 1 : index;
  }
  return tree_.size();
}

std::optional<runtime::NodeIndex> Host::focused_node() const {
  return keyboard_.focus ? tree_.find(keyboard_.focus) : std::nullopt;
}

bool Host::inside(runtime::NodeIndex index,
                  const std::function<bool(std::string_view)>& key) const {
  for (runtime::NodeIndex up : tree_.up_from(index)) {
    const auto own = tree_[up].key();
    if (own && key(*own)) return true;
  }
  return false;
}

void Host::sync_region() {
  const bool by_hover = keyboard_.pointer_focus;
  const std::optional<std::string> focus =
      keyboard_.focus ? std::optional(keyboard_.focus.str()) : std::nullopt;
  if (!live_->see_focus(focus) || !focus || by_hover) return;
  const auto node = focused_node();
  if (!node) return;
  const Region region = inside(*node, is_side)                                  ? Region::Side
                        : inside(*node, [](auto key) { return is_stage(key); }) ? Region::Stage
                                                                                : Region::List;
  if (std::exchange(live_->region, region) != region) invalidation_.dirty = true;
}

void Host::give_region(Region region) {
  live_->see_focus(keyboard_.focus ? std::optional(keyboard_.focus.str()) : std::nullopt);
  if (std::exchange(live_->region, region) != region) invalidation_.dirty = true;
}

void Host::to_list() {
  focus_.set_focus({}, true);
  give_region(Region::List);
}

void Host::focus(runtime::KeyPath path) {
  focus_.set_focus(std::move(path), true);
}

std::vector<runtime::KeyPath> Host::side_paths() const {
  std::vector<runtime::KeyPath> paths;
  for (runtime::NodeIndex index = 0; index < tree_.live_count(); ++index) {
    const runtime::Node& node = tree_[index];
    if (node.takes_focus() && tree_.reachable(index) && inside(index, is_side))
      paths.push_back(node.path);
  }
  return paths;
}

void Host::focus_changed() {
  const auto node = focused_node();
  const auto key = node ? tree_[*node].key() : std::nullopt;
  const bool slot = key && key->starts_with(kSlot) && key->size() > kSlot.size();
  if (std::exchange(live_->side_focused, slot) != slot) invalidation_.dirty = true;
}

void Host::pressed(Point point) {
  if (!live_->open) return;
  const float window = env_.viewport.width;
  const auto [sidebar, side] = live_->fitted(window);
  give_region(point.x < sidebar + 1      ? Region::List
              : point.x >= window - side ? Region::Side
                                         : Region::Stage);
}

bool Host::route_staged(const KeyEvent& event, el::Tx& tx, const std::function<bool()>& route) {
  if (!live_->open) return route();
  const Region saved = live_->region;
  runtime::KeyPath hidden;
  if (const auto node = focused_node();
      node && !inside(*node, [](auto key) { return is_stage(key); })) {
    hidden = std::exchange(keyboard_.focus, {});
  }
  live_->region = Region::Stage;
  live_->stage_keys = true;
  const bool taken = route();
  live_->stage_keys = false;
  if (hidden && !keyboard_.focus) {
    live_->see_focus(hidden.str());
    keyboard_.focus = hidden;
  }
  live_->region = saved;
  (void)tx;
  (void)event;
  return taken;
}

bool Host::filter_keys(const KeyEvent& event, el::Tx& tx) {
  if (event.modifiers.any()) return false;
  if (event.key == Key::Escape) {
    if (!live_->controls.filter.text().empty()) {
      live_->controls.filter.replace_text({});
      invalidation_.dirty = true;
    } else {
      focus_.set_focus({}, true);
    }
    return true;
  }
  if (event.key != Key::Down && event.key != Key::Enter) return false;
  const auto story = event.key == Key::Down ? live_->first_shown() : live_->first_match();
  if (story) tx.requests.playground.push_back({.kind = Request::Kind::Select, .index = *story});
  focus_.set_focus({}, true);
  return true;
}

bool Host::take_key(const KeyEvent& event, el::Tx& tx) {
  offered_ = false;
  Live& live = *live_;
  // In a real window too: no desktop shortcut stands in for the chord, so routing takes it here.
  if (live.toggle && !tx.input.staged && live.toggle->matches_key(event)) {
    if (!tx.input.repeat) tx.toggle_playground();
    return true;
  }
  if (live.open && live.typing(app_.state) && app_.on_key) {
    offered_ = true;
    if (const AnyState state = live.key_state(app_.state)) {
      if (app_.on_key(States{state}, event, tx)) return true;
      tx.paint_only = false;
    }
  }
  if (!live.open) return false;
  sync_region();

  const auto node = focused_node();
  if (node && runtime::focused_input(tree_, keyboard_)) {
    const auto key = tree_[*node].key();
    return key == kFilter && filter_keys(event, tx);
  }
  if (node && !keyboard_.pointer_focus) {
    const auto key = tree_[*node].key();
    if (key && key->starts_with(kSlot) && key->size() > kSlot.size()) {
      if (event.key == Key::Escape || event.key == Key::Tab) {
        to_list();
        return true;
      }
      if (live.side_key(event, tx)) return true;
    }
  }
  return carry_out(live.nav(event, live.region), tx);
}

bool Host::carry_out(const Nav& nav, el::Tx& tx) {
  using Kind = Nav::Kind;
  switch (nav.kind) {
    case Kind::Unhandled: return false;
    case Kind::Consumed: return true;
    case Kind::Request: {
      const bool fires =
          nav.request.kind == Request::Kind::Replay || nav.request.kind == Request::Kind::Trigger;
      if (!(fires && (tx.input.repeat || tx.input.staged)))
        tx.requests.playground.push_back(nav.request);
      return true;
    }
    case Kind::EnterSide: {
      const auto paths = side_paths();
      if (!paths.empty()) focus(paths.front());
      give_region(Region::Side);
      return true;
    }
    case Kind::EnterStory:
      focus_.set_focus({}, true);
      give_region(Region::Stage);
      return true;
    case Kind::FocusFilter:
      if (const auto filter = tree_.find_key(kFilter)) focus(tree_[*filter].path);
      return true;
    case Kind::BackToList: to_list(); return true;
    case Kind::CycleSide: {
      const auto paths = side_paths();
      if (paths.empty()) return true;
      const auto at =
          keyboard_.pointer_focus ? paths.end() : std::ranges::find(paths, keyboard_.focus);
      const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(paths.size());
      std::ptrdiff_t target = nav.step > 0 ? 0 : count - 1;
      if (at != paths.end()) target = ((at - paths.begin() + nav.step) % count + count) % count;
      focus(paths[static_cast<std::size_t>(target)]);
      tx.reveal(paths[static_cast<std::size_t>(target)].str());
      return true;
    }
  }
  return false;
}

bool Host::take_escape(el::Tx& tx) {
  if (!live_->open) return false;
  sync_region();
  if (live_->region != Region::List) {
    focus_.set_focus({}, true);
    give_region(Region::List);
  } else {
    tx.close_playground();
  }
  return true;
}

}  // namespace weft::playground
