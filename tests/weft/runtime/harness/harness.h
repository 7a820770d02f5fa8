#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "weft/el/el.h"
#include "weft/runtime/cx.h"
#include "weft/runtime/harness/parts.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/reasons.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/host_event.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/lifecycle.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {

struct ScrollState;

namespace runtime_tests {

/// Sets what no host command sets of a window's environment, between its frames.
struct EnvWriter {
  static WindowSetup& edit(Runtime& runtime) {
    return test::plant<WindowEnv>(runtime).edit(
        Passkey<EnvWriter>(runtime::part<Lifecycle>(runtime)));
  }
};

/// Raises what tests need out of date, as no host command does, and makes the key to mark a view
/// stale in a lifecycle that a test moves itself.
struct InvalidationWriter {
  static void fonts_changed(Runtime& runtime) {
    test::plant<Invalidation>(runtime).fonts_changed(Invalidation::FontsKey(
        Passkey<runtime_tests::InvalidationWriter>(runtime::part<Lifecycle>(runtime))));
  }
  static Invalidation::ViewKey view_key(const Lifecycle& lifecycle) {
    return Invalidation::ViewKey(Passkey<runtime_tests::InvalidationWriter>(lifecycle));
  }
};

}  // namespace runtime_tests

namespace test {

inline constexpr double kFrame = 1.0 / 60;
inline constexpr Modifiers kShift{.shift = true};
inline constexpr Modifiers kCmd{.cmd = true, .logo = true};

/// A runtime on the virtual clock. Elements are named by key, selector or path; naming one that is
/// not there stops the test. Each input helper is followed by one frame.
class Window {
 public:
  /// Runs no frame yet.
  Window(Application application, WindowSetup env, Settings settings = {});
  explicit Window(std::unique_ptr<Runtime> made);

  template <class Part>
  const Part& part() const {
    return weft::runtime::part<Part>(runtime);
  }
  /// To change: see `test::plant`.
  template <class Part>
  Part& plant() {
    return test::plant<Part>(runtime);
  }

  /// Answers whether the runtime wants another.
  bool frame(double seconds = kFrame) { return runtime.frame(seconds); }
  void run_for(double seconds);
  /// Runs frames until nothing asks for one, and answers how many it took.
  int settle();
  void resize(Size size);

  void move_to(Point point);
  void click(Point point);
  /// At the centre of where the element was drawn.
  void click(std::string_view name) { click(box(name).center()); }
  /// Runs the element's press handler without involving the pointer, as assistive technology asks
  /// for it.
  void press(std::string_view name);
  /// The element, or the first within it that takes the focus.
  void focus(std::string_view name);
  void key(Key key, Modifiers modifiers = {});
  /// One key for each character, all in one frame.
  void type(std::string_view text);

  const NodeTree& tree() { return weft::runtime::part<weft::runtime::NodeTree>(runtime); }
  bool has(std::string_view name) { return tree().find_named(name).has_value(); }
  NodeIndex index(std::string_view name);
  const Node& node(std::string_view name) { return tree()[index(name)]; }
  /// Where layout put it.
  Rect rect(std::string_view name) { return node(name).rect; }
  /// Where the last frame drew it.
  Rect box(std::string_view name);
  const ScrollState& scroll(std::string_view name);
  /// To plant an offset: see `test::plant`.
  ScrollState& plant_scroll(std::string_view name);
  /// Where the last paint that drew the viewport showed its content.
  PaintedScroll painted_scroll(std::string_view name);
  /// The node's fill as shown, a live fill's included.
  Color fill(std::string_view name);
  /// The node's text as shown, a live text's included.
  std::string_view shown_text(std::string_view name);
  /// Of the live nodes, in order.
  std::vector<std::string> paths();
  /// The last segment of the focused path; empty when nothing has the focus.
  std::string focused();

  // Each answers what has happened since it was last asked.
  std::vector<std::string> take_log();
  int take_view_calls() { return std::exchange(view_calls_, 0); }

  Runtime& runtime;

 private:
  /// The application, its view counted.
  Application counted(Application application);
  void assist(const Node& node, host_event::Assisted::Act act);

  std::unique_ptr<Runtime> owned_;
  int view_calls_ = 0;
};

/// A window over a `State`, after its first frame:
///
///     Harness<App> window([](const App& app) { return el::text(app.title).key("title"); });
///     window.update([](App& app) { app.title = "Hello"; });
template <class State>
class Harness : public Window {
 public:
  explicit Harness(View view, State initial = {}, WindowSetup env = {.viewport = {400, 300}},
                   Settings settings = {})
      : Harness(Application::of(std::move(initial), std::move(view)), env, std::move(settings)) {}
  /// Over an application of `State` with hooks of its own:
  ///
  ///     Application app = Application::of(App{}, view);
  ///     app.on_key = [](App& app) { return app.keys++ > 0; };
  ///     Harness<App> window(std::move(app));
  explicit Harness(Application application, WindowSetup env = {.viewport = {400, 300}},
                   Settings settings = {})
      : Window(std::move(application), env, std::move(settings)), state(runtime.state<State>()) {
    frame();
  }

  /// Changes the state in a transaction, then runs one frame.
  void update(const el::TxHandler& change) {
    runtime.update(change);
    frame();
  }

  State& state;
};

}  // namespace test
}  // namespace weft::runtime
