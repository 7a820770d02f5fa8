/*
 * Drives a runtime from a test. Each input helper hands host events to `Runtime::handle` and then
 * runs one frame, so what follows from the input can be read as soon as the helper returns.
 * Queries turn a name into a node through `index` and ask the part that holds the answer. Names
 * are resolved afresh on each call, as a frame can change the tree.
 */
#include "harness.h"

#include "base/fatal.h"
#include "base/utf8.h"
#include "weft/runtime/harness/parts.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/tool_edge.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime::test {

Window::Window(Application application, WindowSetup env, Settings settings)
    : Window(std::make_unique<Runtime>(counted(std::move(application)), env, std::move(settings))) {
}

// `runtime` is declared ahead of `owned_` and so is bound first, while `made` still holds the
// object.
Window::Window(std::unique_ptr<Runtime> made) : runtime(*made), owned_(std::move(made)) {}

Application Window::counted(Application application) {
  // The wrapper keeps this window's address, so the window must stay where it was built for as
  // long as its runtime lives.
  application.view = [this, inner = std::move(application.view)](StatesRef states, Cx& cx) {
    ++view_calls_;
    return inner(states, cx);
  };
  return application;
}

void Window::run_for(double seconds) {
  // The last frame takes what is left: 0.04 s runs as two full frames and one of about 0.0067 s.
  // The small bound keeps a rounding remainder from adding a frame.
  for (; seconds > 1e-9; seconds -= kFrame) frame(std::min(seconds, kFrame));
}

int Window::settle() {
  int frames = 0;
  while (runtime.animating() || runtime.stale() ||
         weft::runtime::part<weft::runtime::Timeline>(runtime).motion_wait) {
    // At `kFrame` each, 3600 frames are a minute of the virtual clock.
    base::require(++frames < 3600, "the window never comes to rest");
    frame();
  }
  return frames;
}

void Window::resize(Size size) {
  // The event carries a scale too, so the current one is passed back and only the size changes.
  runtime.handle(
      host_event::Resized{size, weft::runtime::part<weft::runtime::WindowEnv>(runtime).scale()});
  frame();
}

void Window::move_to(Point point) {
  runtime.handle(host_event::PointerMoved{point});
  frame();
}

void Window::click(Point point) {
  runtime.handle(host_event::PointerMoved{point});
  runtime.handle(host_event::PrimaryPressed{point});
  runtime.handle(host_event::ButtonReleased{{el::Button::Primary}, point});
  frame();
}

void Window::press(std::string_view name) {
  assist(node(name), host_event::Assisted::Act::Press);
}

void Window::focus(std::string_view name) {
  NodeIndex at = index(name);
  // Keeps the search within the element's own subtree; the element itself is tried first.
  const NodeIndex end = tree().subtree_end(at);
  while (!tree()[at].takes_focus()) base::require(++at < end, "nothing there takes the focus");
  assist(tree()[at], host_event::Assisted::Act::Focus);
}

void Window::assist(const Node& node, host_event::Assisted::Act act) {
  const bool taken = runtime.handle(host_event::Assisted{node.path.str(), act}).needs_frame;
  base::require(taken, "the element does not take that");
  frame();
}

void Window::key(Key key, Modifiers modifiers) {
  runtime.handle(host_event::KeyPressed{{std::move(key), modifiers}});
  frame();
}

void Window::type(std::string_view text) {
  // Each key gets a whole character, so the two bytes of "é" arrive as one key.
  for (base::utf8::Char each : base::utf8::Chars(text))
    runtime.handle(host_event::KeyPressed{{Key::typed(text.substr(each.offset, each.size))}});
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

const ScrollState& Window::scroll(std::string_view name) {
  const ScrollState* state = part<ScrollModel>().state_of(index(name));
  base::require(state != nullptr, "the element does not scroll");
  return *state;
}

ScrollState& Window::plant_scroll(std::string_view name) {
  // Called for its checks, so that the pointer below isn't null.
  scroll(name);
  return *plant<ScrollModel>().state_of(index(name));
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
  return ToolEdge(runtime).take_log_lines();
}

}  // namespace weft::runtime::test
