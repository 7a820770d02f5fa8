// Windows of the Qt platform on the X server that the tests share, watched there through a
// connection of the test's own: their opacity, with and without a compositing manager, and
// whether clicks reach them, their rounded corners, the regions they ask to have blurred behind,
// the toolkit's tooltips over them, and its dialogs as a capture of the whole screen shows them.

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "support/environment.h"
#include "weft/platform/clipboard.h"
#include "weft/platform/main_queue.h"
#include "weft/platform/platform.h"
#include "weft/platform/qt/desktop.h"
#include "weft/platform/qt/rounded_rows.h"
#include "weft/services/clipboard/core.h"
#include "weft/services/clipboard/desktop_backend.h"

extern char** environ;

namespace weft::platform::qt {
namespace {

using ::test::desktop;
using ::test::turn_until;

/// Clicks the middle of a 200 by 150 window with xdotool; answers whether the window heard the
/// press within a second.
bool clicked_at_middle(const Window& window) {
  const std::string click =
      "xdotool mousemove --window " + std::to_string(window.number()) + " 100 75 click 1";
  int presses = 0;
  EXPECT_EQ(std::system(click.c_str()), 0);
  turn_until([&] { return presses > 0; }, 1,
             [&](const Event& event) {
               const auto* button = std::get_if<event::Button>(&event.what);
               if (button && button->pressed && event.window == window.id()) ++presses;
             });
  return presses > 0;
}

/// What the X server says of a window.
class Server {
 public:
  Server() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~Server() { xcb_disconnect(connection_); }

  bool mapped(std::uint32_t window) const {
    auto* reply = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
  }
  /// Where the window's top-left corner is on the screen, in pixels.
  std::optional<PixelRect> origin(std::uint32_t window) const {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    auto* reply = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root, 0, 0), nullptr);
    std::optional<PixelRect> corner;
    if (reply) corner = PixelRect{reply->dst_x, reply->dst_y, 0, 0};
    std::free(reply);
    return corner;
  }
  /// `_NET_WM_WINDOW_OPACITY` from 0 to 1; none where it is not set.
  std::optional<double> opacity(std::uint32_t window) const {
    auto* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL,
                         0, 1),
        nullptr);
    std::optional<double> value;
    if (reply && xcb_get_property_value_length(reply) == 4) {
      value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) / 4294967295.0;
    }
    std::free(reply);
    return value;
  }
  /// The window's bounding shape, from its top-left corner.
  std::vector<PixelRect> bounding(std::uint32_t window) const {
    auto* reply = xcb_shape_get_rectangles_reply(
        connection_, xcb_shape_get_rectangles(connection_, window, XCB_SHAPE_SK_BOUNDING), nullptr);
    std::vector<PixelRect> rows;
    if (reply) {
      const std::span rectangles(xcb_shape_get_rectangles_rectangles(reply),
                                 static_cast<std::size_t>(reply->rectangles_len));
      for (const xcb_rectangle_t& rectangle : rectangles) {
        rows.push_back({rectangle.x, rectangle.y, rectangle.width, rectangle.height});
      }
    }
    std::free(reply);
    return rows;
  }
  /// Whether the pointer passes through the window and the frame that the window manager put it
  /// in, which takes the pointer over all the window's area unless its input shape is empty too.
  bool passes_pointer(std::uint32_t window) const {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    for (std::uint32_t at = window; at != root && at != XCB_NONE;) {
      auto* reply = xcb_shape_get_rectangles_reply(
          connection_, xcb_shape_get_rectangles(connection_, at, XCB_SHAPE_SK_INPUT), nullptr);
      const bool empty = reply && reply->rectangles_len == 0;
      std::free(reply);
      if (!empty) return false;
      auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, at), nullptr);
      at = tree ? tree->parent : XCB_NONE;
      std::free(tree);
    }
    return true;
  }
  /// Waits until the window manager has handled all that came before: it answers a request for
  /// a new window's frame extents by setting them, and handles events in the order they come.
  bool sync_with_window_manager() const {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t probe = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = probe;
    request.type = atom("_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(connection_, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection_);
    const bool answered =
        turn_until([&] { return cardinals(probe, "_NET_FRAME_EXTENTS").has_value(); }, 60);
    xcb_destroy_window(connection_, probe);
    xcb_flush(connection_);
    return answered;
  }
  /// A list of 32-bit cardinals; none where the property is not set.
  std::optional<std::vector<std::uint32_t>> cardinals(std::uint32_t window,
                                                      const std::string& name) const {
    auto* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom(name), XCB_ATOM_CARDINAL, 0, 4096), nullptr);
    std::optional<std::vector<std::uint32_t>> values;
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32) {
      const auto* begin = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      values.emplace(begin, begin + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
  }
  /// Sets or deletes a property of the root window, as a compositing manager announces what it
  /// does, and waits until the server has it.
  void announce(const std::string& name, bool on) const {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    if (on) {
      const std::uint32_t value = 0;
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root, atom(name), XCB_ATOM_CARDINAL,
                          32, 1, &value);
    } else {
      xcb_delete_property(connection_, root, atom(name));
    }
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  /// The names in a list of atoms; empty where the property is not set.
  std::vector<std::string> atoms(std::uint32_t window, const std::string& name) const {
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_ATOM_ATOM, 0, 4096),
        nullptr);
    std::vector<std::string> names;
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
      const std::span values(static_cast<const xcb_atom_t*>(xcb_get_property_value(reply)),
                             static_cast<std::size_t>(xcb_get_property_value_length(reply) / 4));
      for (const xcb_atom_t value : values) {
        auto* named =
            xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, value), nullptr);
        if (named)
          names.emplace_back(xcb_get_atom_name_name(named), xcb_get_atom_name_name_length(named));
        std::free(named);
      }
    }
    std::free(reply);
    return names;
  }
  /// The first words of a property of any type; empty where it is not set.
  std::vector<std::uint32_t> words(std::uint32_t window, const std::string& name) const {
    auto* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 16),
        nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
      const auto* begin = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      values.assign(begin, begin + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
  }
  /// The window's ICCCM state: 1 normal, 3 iconic, 0 withdrawn or not yet managed.
  std::uint32_t wm_state(std::uint32_t window) const {
    const std::vector<std::uint32_t> state = words(window, "WM_STATE");
    return state.empty() ? 0 : state.front();
  }
  /// The window that the window manager says has the focus.
  std::uint32_t active() const {
    const std::vector<std::uint32_t> active = words(root(), "_NET_ACTIVE_WINDOW");
    return active.empty() ? XCB_NONE : active.front();
  }
  /// Asks the window manager, as a pager does, with a client message about `window`.
  void ask_manager(std::uint32_t window, const std::string& type,
                   std::array<std::uint32_t, 5> data) const {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(type);
    std::ranges::copy(data, message.data.data32);
    xcb_send_event(connection_, 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
  }
  /// From now on counts the changes of the window's property `name`, which `changes` answers.
  void watch(std::uint32_t window, const std::string& name) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    watched_ = atom(name);
    changes_ = 0;
  }
  int changes() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
          reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == watched_) {
        ++changes_;
      }
      std::free(event);
    }
    return changes_;
  }
  bool composited() const {
    auto* reply = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atom("_NET_WM_CM_S0")), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
  }

  xcb_atom_t atom(const std::string& name) const {
    auto* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    const xcb_atom_t found = reply ? reply->atom : 0;
    std::free(reply);
    return found;
  }

 private:
  xcb_window_t root() const {
    return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }

  xcb_connection_t* connection_;
  xcb_atom_t watched_ = XCB_NONE;
  int changes_ = 0;
};

/// A compositing manager for as long as it lives.
class Compositor {
 public:
  Compositor() {
    std::array<char*, 2> words{const_cast<char*>("xcompmgr"), nullptr};
    EXPECT_EQ(posix_spawnp(&pid_, "xcompmgr", nullptr, nullptr, words.data(), environ), 0);
  }
  ~Compositor() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = 0;
};

std::unique_ptr<Window> shown_window(const Server& server) {
  auto made = desktop().create_window({.title = "Probe", .size = {200, 150}, .resizable = false});
  EXPECT_TRUE(made) << made.error();
  if (!made) return nullptr;
  std::unique_ptr<Window> window = std::move(*made);
  window->show(true);
  EXPECT_TRUE(turn_until([&] { return server.mapped(window->number()); }));
  return window;
}

TEST(QtWindow, WithoutACompositorAWindowFadedOutIsOffTheScreenUntilItFadesIn) {
  const Server server;
  ASSERT_FALSE(server.composited());
  const std::unique_ptr<Window> window = shown_window(server);
  ASSERT_TRUE(window);
  const std::uint32_t number = window->number();

  window->set_opacity(0, 0);
  EXPECT_TRUE(turn_until([&] { return !server.mapped(number); }));
  // Shown again while faded out, it stays off the screen.
  window->hide();
  window->show(false);
  turn_until([] { return false; }, 0.5);
  EXPECT_FALSE(server.mapped(number));

  // Long enough that a loaded machine still sees it part of the way in.
  window->set_opacity(1, 1);
  EXPECT_TRUE(turn_until([&] { return server.mapped(number); }));
  EXPECT_LT(server.opacity(number).value_or(1), 1);
  EXPECT_TRUE(turn_until([&] { return server.opacity(number) == 1; }));
}

TEST(QtWindow, UnderACompositorAFadeStepsTheOpacityOfAWindowThatStaysOnTheScreen) {
  const Server server;
  const Compositor compositor;
  ASSERT_TRUE(turn_until([&] { return server.composited(); }));
  const std::unique_ptr<Window> window = shown_window(server);
  ASSERT_TRUE(window);
  const std::uint32_t number = window->number();

  window->set_opacity(0, 0);
  ASSERT_TRUE(turn_until([&] { return server.opacity(number) == 0; }));
  EXPECT_TRUE(server.mapped(number));

  // Some sixty refreshes, of which even a loaded machine sees a few.
  std::vector<double> steps;
  window->set_opacity(0.5, 1);
  EXPECT_TRUE(turn_until([&] {
    const double now = server.opacity(number).value_or(-1);
    if (steps.empty() || steps.back() != now) steps.push_back(now);
    return std::abs(now - 0.5) < 1e-6;
  }));
  EXPECT_TRUE(server.mapped(number));
  EXPECT_GE(steps.size(), 5) << testing::PrintToString(steps);
  EXPECT_TRUE(std::ranges::is_sorted(steps)) << testing::PrintToString(steps);

  // A fade that another overtakes goes no further.
  window->set_opacity(0, 1);
  window->set_opacity(1, 0);
  turn_until([] { return false; }, 1.2);
  EXPECT_EQ(server.opacity(number), 1);
}

TEST(QtWindow, UnderACompositorAWindowDrawnHiddenStaysOnTheScreenUnseenAndUntouchable) {
  const Server server;
  EXPECT_FALSE(desktop().capabilities().hidden_drawing);
  const Compositor compositor;
  ASSERT_TRUE(turn_until([&] { return server.composited(); }));
  EXPECT_TRUE(desktop().capabilities().hidden_drawing);
  auto made = desktop().create_window(
      {.title = "Launcher", .size = {200, 150}, .resizable = false, .drawn_hidden = true});
  ASSERT_TRUE(made) << made.error();
  const std::unique_ptr<Window> window = std::move(*made);
  const std::uint32_t number = window->number();
  const auto clicked = [&] { return clicked_at_middle(*window); };

  ASSERT_TRUE(turn_until([&] { return server.mapped(number); }));
  EXPECT_EQ(server.opacity(number), 0);
  EXPECT_FALSE(clicked());
  window->show(true);
  EXPECT_TRUE(turn_until([&] { return server.opacity(number).value_or(1) == 1; }));
  EXPECT_TRUE(clicked());
  window->hide();
  EXPECT_TRUE(turn_until([&] { return server.opacity(number) == 0; }));
  EXPECT_TRUE(server.mapped(number));
  EXPECT_FALSE(clicked());
}

TEST(QtWindow, ClicksPassThroughAWindowOnlyWhileItAsksForThat) {
  const Server server;
  const std::unique_ptr<Window> window = shown_window(server);
  ASSERT_TRUE(window);
  const auto clicked = [&] { return clicked_at_middle(*window); };
  EXPECT_TRUE(clicked());
  window->set_click_through(true);
  EXPECT_FALSE(clicked());
  window->set_click_through(false);
  EXPECT_TRUE(clicked());
}

TEST(QtWindow, AClickThroughWindowFramedByTheWindowManagerLetsClicksReachTheWindowBeneath) {
  const Server server;
  const std::unique_ptr<Window> beneath = shown_window(server);
  ASSERT_TRUE(beneath);
  // Where the window manager put it, as the window knows it.
  const auto placed = [&](const Window& window) {
    const std::optional<PixelRect> corner = server.origin(window.number());
    const Rect frame = window.frame();
    return corner && std::lround(frame.x * window.scale()) == corner->x &&
           std::lround(frame.y * window.scale()) == corner->y;
  };
  ASSERT_TRUE(turn_until([&] { return placed(*beneath); }));
  struct Case {
    const char* what;
    bool borderless;
    bool through_from_the_start;
  };
  for (const auto& [what, borderless, from_start] :
       {Case{"framed, set later", false, false}, Case{"framed, from the start", false, true},
        Case{"borderless, from the start", true, true}}) {
    SCOPED_TRACE(what);
    auto made = desktop().create_window({.title = "Over",
                                         .size = {120, 90},
                                         .resizable = false,
                                         .borderless = borderless,
                                         .click_through = from_start,
                                         .stacking = Stacking::Above});
    ASSERT_TRUE(made) << made.error();
    const std::unique_ptr<Window> over = std::move(*made);
    const Rect under = beneath->frame();
    over->show(false);
    ASSERT_TRUE(turn_until([&] { return server.mapped(over->number()); }));
    over->set_frame({under.x + 40, under.y + 30, 120, 90});
    ASSERT_TRUE(turn_until([&] {
      return over->frame().origin() == Point{under.x + 40, under.y + 30} && placed(*over);
    })) << over->frame().x
        << "," << over->frame().y << " for " << under.x + 40 << "," << under.y + 30;
    // In the middle of the content, or of the frame's title bar above it, on the desktop.
    const auto pressed = [&](bool on_title_bar = false) {
      std::optional<WindowId> reached;
      const Rect frame = over->frame();
      const float y = on_title_bar ? frame.y - over->decoration().top / 2 : frame.y + 45;
      // From elsewhere, so that the server looks afresh at what lies under the pointer.
      const std::string click = "xdotool mousemove --sync 1 1 mousemove --sync " +
                                std::to_string(std::lround(frame.x + 60)) + " " +
                                std::to_string(std::lround(y)) + " click 1";
      EXPECT_EQ(std::system(click.c_str()), 0);
      turn_until([&] { return reached.has_value(); }, 10,
                 [&](const Event& event) {
                   const auto* button = std::get_if<event::Button>(&event.what);
                   if (button && button->pressed) reached = event.window;
                 });
      return reached;
    };
    // The frame is made to let the pointer through once the window's events say it was framed,
    // which a loaded machine may tell well after the window shows, and again each time the
    // window manager shapes it anew, which it may still do for what it was told before.
    const auto through = [&](bool on) {
      return server.sync_with_window_manager() &&
             turn_until([&] { return server.passes_pointer(over->number()) == on; });
    };
    if (!from_start) {
      ASSERT_TRUE(through(false));
      EXPECT_EQ(pressed(), over->id());
      over->set_click_through(true);
    }
    ASSERT_TRUE(through(true));
    EXPECT_EQ(pressed(), beneath->id());
    if (!borderless) {
      // The window manager says how it frames the window when it gets to it.
      ASSERT_TRUE(turn_until([&] { return over->decoration().top > 4; })) << over->decoration().top;
      EXPECT_EQ(pressed(true), beneath->id()) << "the frame lets it through too";
    }
    over->set_click_through(false);
    ASSERT_TRUE(through(false));
    EXPECT_EQ(pressed(), over->id());
  }
}

TEST(QtWindow, TellsOfAResizeByItsFrameFromTheFirstNewSizeUntilTheButtonComesUp) {
  const Server server;
  auto made = desktop().create_window({.title = "Resized", .size = {200, 150}});
  ASSERT_TRUE(made) << made.error();
  const std::unique_ptr<Window> window = std::move(*made);
  window->show(true);
  ASSERT_TRUE(turn_until([&] { return server.mapped(window->number()); }));
  turn_until([&] { return window->decoration().bottom > 0; });
  const Rect frame = window->frame();
  const Edges decoration = window->decoration();
  ASSERT_GT(decoration.bottom, 0) << "openbox frames it with a handle";
  // The frame's bottom right grip.
  const long x = std::lround(frame.x + frame.width + decoration.right - 2);
  const long y = std::lround(frame.y + frame.height + decoration.bottom - 2);
  const auto xdotool = [](const std::string& words) {
    EXPECT_EQ(std::system(("xdotool " + words).c_str()), 0) << words;
  };
  std::vector<bool> live;
  const auto seen = [&](const Event& event) {
    if (const auto* resize = std::get_if<event::LiveResize>(&event.what)) {
      if (event.window == window->id()) live.push_back(resize->live);
    }
  };

  xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
  turn_until([] { return false; }, 0.2, seen);
  EXPECT_TRUE(live.empty()) << "a press on the frame resizes nothing yet";
  for (int step = 1; step <= 4; ++step) {
    xdotool("mousemove " + std::to_string(x + 15 * step) + " " + std::to_string(y + 10 * step));
    turn_until([] { return false; }, 0.1, seen);
  }
  EXPECT_TRUE(turn_until([&] { return !live.empty(); }, 5, seen));
  EXPECT_EQ(live, std::vector<bool>{true});
  // Held still, it goes on.
  turn_until([] { return false; }, 0.4, seen);
  EXPECT_EQ(live, std::vector<bool>{true});
  xdotool("mouseup 1");
  EXPECT_TRUE(turn_until([&] { return live.size() == 2; }, 2, seen));
  EXPECT_EQ(live, (std::vector<bool>{true, false}));
  // The last size may reach the window after the button came up.
  EXPECT_TRUE(turn_until([&] { return window->frame().width > frame.width + 30; }))
      << window->frame().width;

  // A resize asked for by the program is none.
  window->set_frame({frame.x, frame.y, 260, 180});
  turn_until([] { return false; }, 0.3, seen);
  EXPECT_EQ(live.size(), 2U);
}

TEST(QtWindow, APanelOffersNoMinimizeAndComesBackWithoutTheFocusFromAnIconifyRequest) {
  Server server;
  const std::unique_ptr<Window> plain = shown_window(server);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(turn_until([&] { return server.active() == plain->number(); }));
  auto made = desktop().create_window(
      {.title = "Panel", .size = {160, 100}, .resizable = false, .panel = true});
  ASSERT_TRUE(made) << made.error();
  const std::unique_ptr<Window> panel = std::move(*made);
  const std::uint32_t number = panel->number();
  panel->show(false);
  ASSERT_TRUE(turn_until([&] {
    return server.wm_state(number) == 1 && !server.atoms(number, "_NET_WM_ALLOWED_ACTIONS").empty();
  }));

  // What it asks for: a utility window, whose Motif functions leave out minimize (bit 3), as a
  // window manager that honours them offers none.
  EXPECT_EQ(server.atoms(number, "_NET_WM_WINDOW_TYPE").front(), "_NET_WM_WINDOW_TYPE_UTILITY");
  const std::vector<std::uint32_t> motif = server.words(number, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 2U);
  EXPECT_TRUE(motif[0] & 1) << "the functions are given";
  EXPECT_FALSE(motif[1] & 1) << "all but those given";
  EXPECT_FALSE(motif[1] & 8) << "minimize";
  const std::vector<std::string> actions = server.atoms(number, "_NET_WM_ALLOWED_ACTIONS");
  const bool offered = std::ranges::find(actions, "_NET_WM_ACTION_MINIMIZE") != actions.end();
  EXPECT_TRUE(offered) << "openbox offers a minimize all the same; if this one doesn't, this "
                          "test should now ask that it doesn't";
  EXPECT_EQ(server.active(), plain->number()) << "a panel appears without the focus";

  // A pager iconifies it: the window manager takes it off the screen, and it comes back at once,
  // leaving the focus where it was.
  server.watch(number, "WM_STATE");
  server.ask_manager(number, "WM_CHANGE_STATE", {3, 0, 0, 0, 0});
  ASSERT_TRUE(turn_until([&] { return server.changes() >= 2 && server.wm_state(number) == 1; }))
      << "WM_STATE changed " << server.changes() << " times, is " << server.wm_state(number);
  EXPECT_TRUE(turn_until([&] { return server.mapped(number); }));
  // The window manager takes its requests in turn: once it has kept the plain window above the
  // others, it has done all it would do on the panel's return.
  server.ask_manager(plain->number(), "_NET_WM_STATE",
                     {1, server.atom("_NET_WM_STATE_ABOVE"), 0, 1, 0});
  ASSERT_TRUE(turn_until([&] {
    const std::vector<std::string> states = server.atoms(plain->number(), "_NET_WM_STATE");
    return std::ranges::find(states, "_NET_WM_STATE_ABOVE") != states.end();
  }));
  EXPECT_EQ(server.active(), plain->number()) << "the panel took the focus";
  EXPECT_EQ(server.wm_state(number), 1U);
}

bool covers(const std::vector<PixelRect>& rows, std::int32_t x, std::int32_t y) {
  return std::ranges::any_of(rows, [&](const PixelRect& row) {
    return x >= row.x && x < row.x + row.width && y >= row.y && y < row.y + row.height;
  });
}

TEST(RoundedRows, TileTheBoxWithoutItsCorners) {
  struct Case {
    PixelRect box;
    std::int32_t radius;
  };
  for (const auto& [box, radius] : {Case{{0, 0, 200, 150}, 12}, Case{{5, 7, 40, 30}, 1},
                                    Case{{3, 4, 20, 10}, 50}, Case{{0, 0, 9, 9}, 0}}) {
    SCOPED_TRACE(testing::Message() << box.width << "x" << box.height << " r" << radius);
    const std::vector<PixelRect> rows = rounded_rows(box, radius);
    ASSERT_FALSE(rows.empty());
    std::int32_t top = box.y;
    for (const PixelRect& row : rows) {
      EXPECT_EQ(row.y, top) << "rows follow each other, without gaps or overlaps";
      EXPECT_GE(row.x, box.x);
      EXPECT_LE(row.x + row.width, box.x + box.width);
      EXPECT_EQ(row.x - box.x, box.x + box.width - (row.x + row.width)) << "symmetric";
      top += row.height;
    }
    EXPECT_EQ(top, box.y + box.height);
    const std::int32_t right = box.x + box.width - 1;
    const std::int32_t bottom = box.y + box.height - 1;
    const bool rounded = std::min(radius, std::min(box.width, box.height) / 2) > 1;
    for (const auto& [x, y] : {std::pair{box.x, box.y}, std::pair{right, box.y},
                               std::pair{box.x, bottom}, std::pair{right, bottom}}) {
      EXPECT_EQ(covers(rows, x, y), !rounded) << x << "," << y;
    }
    const std::int32_t middle_x = box.x + box.width / 2;
    const std::int32_t middle_y = box.y + box.height / 2;
    for (const auto& [x, y] : {std::pair{middle_x, box.y}, std::pair{middle_x, bottom},
                               std::pair{box.x, middle_y}, std::pair{right, middle_y}}) {
      EXPECT_TRUE(covers(rows, x, y)) << x << "," << y;
    }
  }
  EXPECT_TRUE(rounded_rows({0, 0, 0, 10}, 4).empty());
}

TEST(QtWindow, RoundsTheCornersOfItsBoundingShapeUnlessMaximized) {
  ASSERT_TRUE(desktop().capabilities().shaped_corners);
  const Server server;
  auto made = desktop().create_window({.title = "Rounded",
                                       .size = {200, 150},
                                       .transparent = true,
                                       .borderless = true,
                                       .corner_radius = 12});
  ASSERT_TRUE(made) << made.error();
  const std::unique_ptr<Window> window = std::move(*made);
  window->show(true);
  ASSERT_TRUE(turn_until([&] { return server.mapped(window->number()); }));
  const auto px = [&](float points) {
    return static_cast<std::int32_t>(std::lround(points * window->scale()));
  };
  // Corners outside, the middles of the edges inside, at `size` in points.
  const auto rounded = [&](Size size) {
    const std::vector<PixelRect> rows = server.bounding(window->number());
    const std::int32_t right = px(size.width) - 1;
    const std::int32_t bottom = px(size.height) - 1;
    return !covers(rows, 0, 0) && !covers(rows, right, 0) && !covers(rows, 0, bottom) &&
           !covers(rows, right, bottom) && covers(rows, right / 2, 0) &&
           covers(rows, right / 2, bottom) && covers(rows, 0, bottom / 2) &&
           covers(rows, right, bottom / 2) && !covers(rows, right + 1, bottom / 2);
  };
  EXPECT_TRUE(rounded({200, 150}));

  const Rect frame = window->frame();
  window->set_frame({frame.x, frame.y, 320, 240});
  EXPECT_TRUE(turn_until([&] { return rounded({320, 240}); }));

  window->toggle_maximized();
  EXPECT_TRUE(turn_until([&] { return covers(server.bounding(window->number()), 0, 0); }))
      << "a maximized window's corners are square";
  window->toggle_maximized();
  EXPECT_TRUE(turn_until([&] { return rounded(window->frame().size()); }));
}

TEST(QtWindow, BlursBehindTheShownMaterialsOnlyWhereTheCompositorOffersIt) {
  const std::string region = "_KDE_NET_WM_BLUR_BEHIND_REGION";
  const Server server;
  server.announce(region, false);
  EXPECT_FALSE(desktop().capabilities().native_materials);
  const std::unique_ptr<Window> window = shown_window(server);
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->add_material(MaterialStyle::Effect)) << "the fill stays flat";

  server.announce(region, true);
  EXPECT_TRUE(desktop().capabilities().native_materials);
  const std::optional<MaterialView> square = window->add_material(MaterialStyle::Effect);
  const std::optional<MaterialView> round = window->add_material(MaterialStyle::Glass);
  server.announce(region, false);
  ASSERT_TRUE(square && round);
  const auto blurred = [&] { return server.cardinals(window->number(), region); };
  const auto px = [&](float points) {
    return static_cast<std::int32_t>(std::lround(points * window->scale()));
  };

  window->set_material_shape(*square, {10, 20, 100, 50}, 0, false);
  EXPECT_EQ(blurred(), std::nullopt) << "a view is hidden until it has an alpha";
  window->set_material_alpha(*square, 1);
  const std::vector<std::uint32_t> square_region{
      static_cast<std::uint32_t>(px(10)), static_cast<std::uint32_t>(px(20)),
      static_cast<std::uint32_t>(px(100)), static_cast<std::uint32_t>(px(50))};
  EXPECT_EQ(blurred(), square_region);

  window->set_material_shape(*round, {20, 80, 120, 60}, 16, true);
  window->set_material_alpha(*round, 0.5F);
  window->set_material_alpha(*square, 0);
  const std::optional<std::vector<std::uint32_t>> values = blurred();
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size() % 4, 0U);
  std::vector<PixelRect> rows;
  for (std::size_t at = 0; at < values->size(); at += 4) {
    rows.push_back({static_cast<std::int32_t>((*values)[at]),
                    static_cast<std::int32_t>((*values)[at + 1]),
                    static_cast<std::int32_t>((*values)[at + 2]),
                    static_cast<std::int32_t>((*values)[at + 3])});
  }
  EXPECT_FALSE(covers(rows, px(20), px(80))) << "a rounded corner";
  EXPECT_TRUE(covers(rows, px(80), px(80)));
  EXPECT_TRUE(covers(rows, px(20), px(110)));
  EXPECT_FALSE(covers(rows, px(50), px(40))) << "the hidden view's region is gone";

  window->remove_material(*round);
  EXPECT_EQ(blurred(), std::nullopt) << "an empty list would blur the whole window";
  window->remove_material(*square);
}

TEST(QtWindow, ShowsATooltipOnceThePointerRestsInItsAreaAndTakesItDownWhenItLeaves) {
  ASSERT_TRUE(desktop().capabilities().native_tooltips);
  const Server server;
  const std::unique_ptr<Window> window = shown_window(server);
  ASSERT_TRUE(window);
  const auto move_to = [&](int x, int y) {
    const std::string move = "xdotool mousemove --window " + std::to_string(window->number()) +
                             " " + std::to_string(x) + " " + std::to_string(y);
    EXPECT_EQ(std::system(move.c_str()), 0);
  };
  const auto showing = [](const char* text) {
    return [text] { return QToolTip::isVisible() && QToolTip::text() == text; };
  };
  const TooltipTag copy = *window->add_tooltip({20, 20, 100, 40}, "Copies the secret");
  const TooltipTag paste = *window->add_tooltip({20, 80, 100, 40}, "Pastes it");

  move_to(150, 140);
  move_to(50, 40);
  EXPECT_TRUE(turn_until(showing("Copies the secret")));
  move_to(50, 100);
  EXPECT_TRUE(turn_until(showing("Pastes it"), 0.3));
  move_to(180, 140);
  EXPECT_TRUE(turn_until([] { return !QToolTip::isVisible(); }));

  // One taken away while it shows goes at once.
  move_to(60, 30);
  ASSERT_TRUE(turn_until(showing("Copies the secret")));
  window->remove_tooltip(copy);
  EXPECT_TRUE(turn_until([] { return !QToolTip::isVisible(); }));
  window->remove_tooltip(paste);
}

/// What `xwd -root` reads of the screen: where windows differ in colormap, it reads the windows of
/// each visual and colormap through the lowest of them.
class ScreenCapture {
 public:
  ScreenCapture() {
    FILE* output = popen("xwd -root -silent", "r");
    if (!output) return;
    std::array<char, 65536> chunk{};
    while (const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), output)) {
      bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(read));
    }
    EXPECT_EQ(pclose(output), 0);
  }

  /// How many of the pixels in `area`, on the screen, are black; none where it lies off the
  /// capture.
  std::optional<int> black_pixels(PixelRect area) const {
    constexpr std::size_t kHeaderWords = 25;
    if (bytes_.size() < kHeaderWords * 4) return std::nullopt;
    const auto word = [&](std::size_t index) {
      std::uint32_t value = 0;
      for (std::size_t at = index * 4; at < index * 4 + 4; ++at) value = value << 8 | bytes_[at];
      return value;
    };
    const std::uint32_t width = word(4);
    const std::uint32_t height = word(5);
    const bool most_significant_first = word(7) == 1;
    const std::uint32_t pixel_bytes = word(11) / 8;
    const std::uint32_t row_bytes = word(12);
    // The header, the window's name after it, and twelve bytes for each colour of the colormap.
    const std::size_t pixels = word(0) + std::size_t{word(19)} * 12;
    if ((pixel_bytes != 3 && pixel_bytes != 4) || area.x < 0 || area.y < 0 ||
        static_cast<std::uint32_t>(area.x + area.width) > width ||
        static_cast<std::uint32_t>(area.y + area.height) > height ||
        bytes_.size() < pixels + std::size_t{row_bytes} * height) {
      return std::nullopt;
    }
    int black = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
      for (int x = area.x; x < area.x + area.width; ++x) {
        const std::size_t at = pixels + std::size_t{row_bytes} * y + std::size_t{pixel_bytes} * x;
        std::uint32_t value = 0;
        for (std::uint32_t byte = 0; byte < pixel_bytes; ++byte) {
          const std::uint32_t shift =
              most_significant_first ? (pixel_bytes - 1 - byte) * 8 : byte * 8;
          value |= std::uint32_t{bytes_[at + byte]} << shift;
        }
        if ((value & 0xffffff) == 0) ++black;
      }
    }
    return black;
  }

 private:
  std::vector<unsigned char> bytes_;
};

/// The toolkit's dialog that is shown, once its window is on the screen and drawn there.
QDialog* drawn_dialog(const Server& server) {
  QDialog* shown = nullptr;
  const bool exposed = turn_until(
      [&] {
        shown = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            shown = dialog;
        }
        return shown && shown->windowHandle()->isExposed() &&
               server.mapped(static_cast<std::uint32_t>(shown->winId()));
      },
      60);
  if (!exposed) return nullptr;
  // Drawn and put on the window at once, and on the server once the toolkit's connection has
  // had an answer after it.
  shown->repaint();
  xcb_connection_t* toolkit =
      qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  std::free(xcb_get_input_focus_reply(toolkit, xcb_get_input_focus(toolkit), nullptr));
  return shown;
}

TEST(QtWindow, AWholeScreenCaptureShowsTheDialogsOverTheWindowDrawn) {
  const Server server;
  // Large enough to hold each dialog, which the window manager centres over it: a capture reads a
  // dialog through the window beneath it where the dialog lies wholly within that window.
  auto made = desktop().create_window({.title = "Probe", .size = {900, 700}, .resizable = false});
  ASSERT_TRUE(made) << made.error();
  const std::unique_ptr<Window> window = std::move(*made);
  window->show(true);
  ASSERT_TRUE(turn_until([&] { return server.mapped(window->number()); }, 60));
  ASSERT_TRUE(server.sync_with_window_manager());

  const std::vector<std::pair<const char*, std::function<void()>>> dialogs{
      {"the about box", [&] { window->show_about("Probe"); }},
      {"the file dialog",
       [&] { window->open_dialog(file_dialog::FileDialogKind::Open, {.title = "Choose"}); }},
  };
  for (const auto& [name, show] : dialogs) {
    SCOPED_TRACE(name);
    show();
    QDialog* dialog = drawn_dialog(server);
    ASSERT_TRUE(dialog);
    const auto origin = server.origin(static_cast<std::uint32_t>(dialog->winId()));
    ASSERT_TRUE(origin);
    const PixelRect area{origin->x, origin->y, dialog->width(), dialog->height()};
    const std::optional<int> black = ScreenCapture().black_pixels(area);
    ASSERT_TRUE(black);
    EXPECT_LT(*black, area.width * area.height / 2);
    dialog->close();
    window->close_menu_and_dialog();
  }
}

TEST(QtWindow, RefusesADragOutOnceTheButtonIsUp) {
  const Server server;
  const std::unique_ptr<Window> window = shown_window(server);
  ASSERT_TRUE(window);
  ASSERT_FALSE(desktop().left_button_down());
  window->start_drag({.files = {"/etc/os-release"}}, std::nullopt, {}, {});
  std::optional<drag_out::DragOutcome> outcome;
  EXPECT_TRUE(turn_until([&] { return outcome.has_value(); }, 1,
                         [&](const Event& event) {
                           if (const auto* ended = std::get_if<event::DragEnded>(&event.what))
                             outcome = ended->outcome;
                         }));
  EXPECT_EQ(outcome, drag_out::DragOutcome::Cancelled);
}

TEST(QtClipboard, ReadsAnImageThatAnotherProgramOffersOnlyAsBmpAsPng) {
  desktop();
  QImage picture(3, 2, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const test::TempDir folder;
  const std::string path = folder / "offered.bmp";
  ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
  // xclip keeps the clipboard, from a process of its own, until another program takes it.
  ASSERT_EQ(std::system(("xclip -selection clipboard -t image/bmp -i " + path +
                         " </dev/null >/dev/null 2>&1")
                            .c_str()),
            0);

  std::optional<base::WipingString> png;
  EXPECT_TRUE(
      turn_until([&] { return (png = desktop().clipboard().read(mime::png)).has_value(); }));
  ASSERT_TRUE(png);
  const QImage read = QImage::fromData(QByteArray(png->view().data(), png->view().size()), "PNG");
  EXPECT_EQ(read.size(), QSize(3, 2));
  EXPECT_EQ(read.pixelColor(2, 1), QColor(Qt::red));
  EXPECT_FALSE(desktop().clipboard().read(mime::rtf));
  // Taking the clipboard back ends xclip.
  desktop().clipboard().clear();
  std::filesystem::remove(path);
}

/// Offers the file's bytes on the clipboard as one type, from another process, until the clipboard
/// is taken back.
void offer_with_xclip(std::string_view type, const std::string& path) {
  ASSERT_EQ(std::system(("xclip -selection clipboard -t " + std::string(type) + " -i " + path +
                         " </dev/null >/dev/null 2>&1")
                            .c_str()),
            0);
}

TEST(QtClipboard, ReadsRichTextThatAnotherProgramOffersOnlyAsRtfAsHtml) {
  desktop();
  const test::TempDir folder;
  const std::string path = folder / "offered.rtf";
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\pard Caf\\'e9 {\\b bold} "
      "{\\field{\\*\\fldinst HYPERLINK \"https://example.com/\"}{\\fldrslt link}}"
      "{\\field{\\*\\fldinst HYPERLINK \"javascript:go()\"}{\\fldrslt no}}\\par}";
  std::ofstream(path) << rtf;
  for (const std::string_view type : {"text/rtf", "application/rtf"}) {
    offer_with_xclip(type, path);
    EXPECT_TRUE(turn_until([&] { return desktop().clipboard().read(mime::rtf).has_value(); }))
        << type;

    // The clipboard's worker reads it, on a thread of its own, through the main thread.
    clipboard::DesktopBackend backend(desktop().clipboard(), desktop().main_queue());
    clipboard::Core core(backend, [] { return 0.0; });
    std::optional<clipboard::ClipboardContent> read;
    std::atomic<bool> done = false;
    std::thread reader([&] {
      read = core.read(clipboard::PasteForms::Rich);
      done = true;
      desktop().main_queue()->interrupt();
    });
    turn_until([&] { return done.load(); });
    reader.join();
    ASSERT_TRUE(read && read->html && read->rtf) << type;
    EXPECT_EQ(read->html->view(),
              "<p>Caf\u00e9 <b>bold</b> <a href=\"https://example.com/\">link</a><a>no</a></p>");
    EXPECT_EQ(read->rtf->view(), rtf);
    desktop().clipboard().clear();
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace weft::platform::qt
