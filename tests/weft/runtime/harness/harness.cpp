#include "harness.h"

#include "base/fatal.h"
#include "base/utf8.h"
#include "weft/runtime/frame/window_events.h"
#include "weft/runtime/harness/parts.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime::test {

Window::Window(Application application, WindowSetup env, Settings settings)
    : Window(std::make_unique<Runtime>(std::move(application), env, std::move(settings))) {}

Window::Window(std::unique_ptr<Runtime> made) : runtime(*made), owned_(std::move(made)) {
  View& view = test::writable<weft::runtime::Application>(runtime).view;
  view = [this, inner = view](StatesRef states, Cx& cx) {
    ++view_calls_;
    return inner(states, cx);
  };
}

void Window::run_for(double seconds) {
  for (; seconds > 1e-9; seconds -= kFrame) frame(std::min(seconds, kFrame));
}

int Window::settle() {
  int frames = 0;
  while (runtime.animating() || runtime.stale() ||
         weft::runtime::part<weft::runtime::Timeline>(runtime).motion_wait) {
    base::require(++frames < 3600, "the window never comes to rest");
    frame();
  }
  return frames;
}

void Window::resize(Size size) {
  test::writable<weft::runtime::WindowEvents>(runtime).set_viewport(
      size, weft::runtime::part<weft::runtime::WindowEnv>(runtime).scale());
  frame();
}

void Window::move_to(Point point) {
  test::writable<weft::runtime::PointerRouter>(runtime).pointer_move(point);
  frame();
}

void Window::click(Point point) {
  test::writable<weft::runtime::PointerRouter>(runtime).pointer_move(point);
  test::writable<weft::runtime::PointerRouter>(runtime).pointer_down(point);
  test::writable<weft::runtime::PointerRouter>(runtime).pointer_up(point);
  frame();
}

void Window::press(std::string_view name) {
  test::writable<weft::runtime::ActionQueue>(runtime).push(action::Press{node(name).path});
  frame();
}

void Window::focus(std::string_view name) {
  test::writable<weft::runtime::ActionQueue>(runtime).push(action::Focus{node(name).path});
  frame();
}

void Window::key(Key key, Modifiers modifiers) {
  test::writable<weft::runtime::Keyboard>(runtime).queue_key({std::move(key), modifiers});
  frame();
}

void Window::type(std::string_view text) {
  for (base::utf8::Char each : base::utf8::Chars(text)) {
    test::writable<weft::runtime::Keyboard>(runtime).queue_key(
        {Key::typed(text.substr(each.offset, each.size))});
  }
  frame();
}

NodeIndex Window::index(std::string_view name) {
  const auto found = tree().find_named(name);
  if (!found) base::fatal("no element is named " + std::string(name));
  return *found;
}

Rect Window::box(std::string_view name) {
  return part<PaintRecords>().box_of(tree(), index(name));
}

ScrollState& Window::scroll(std::string_view name) {
  ScrollState* state = part<ScrollModel>().state_of(index(name));
  base::require(state != nullptr, "the element does not scroll");
  return *state;
}

PaintedScroll Window::painted_scroll(std::string_view name) {
  scroll(name);
  return part<PaintRecords>().painted_scroll(node(name).id);
}

Color Window::fill(std::string_view name) {
  return part<LiveValues>().fill_of(node(name));
}

std::string_view Window::shown_text(std::string_view name) {
  return part<LiveValues>().shown_text(node(name))->content;
}

std::vector<std::string> Window::paths() {
  std::vector<std::string> found;
  for (const Node& each : tree().live_nodes()) found.push_back(each.path.str());
  return found;
}

std::string Window::focused() {
  return std::string(part<KeyboardState>().focus.last_segment());
}

std::vector<std::string> Window::take_log() {
  return std::exchange(part<EventLog>().lines, {});
}

}  // namespace weft::runtime::test
