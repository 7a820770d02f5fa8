// Uses every screen at random. It is looking for crashes, so it is worth most under the sanitizers.

#include <random>

#include <gtest/gtest.h>

#include "quillet/application/screens.h"
#include "quillet/views/support/app_window.h"
#include "weft/runtime/host_event.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/introspect.h"

namespace test {
namespace {

using namespace weft;
// It hands the window what the user does as a host would, through the runtime's edge.
namespace on = weft::runtime::host_event;

// Each act and its details come from one generator, so a seed repeats a run as long as the window
// shows the same elements.
class RandomUser {
 public:
  RandomUser(AppWindow& window, unsigned seed) : window_(window), random_(seed) {}

  void act() {
    // Cases 7 to 9 share the keys and 11 to 15 fall to the default, so 3 acts in 16 press a key
    // and 5 are plain clicks.
    switch (below(16)) {
      case 0: return double_click();
      case 1: return drag();
      case 2: return scroll();
      case 3: return secondary_click();
      case 4: return window_.type(any(texts));
      case 5: return window_.paste(any(texts));
      case 6: return window_.key(Key::command(any("abcfknrsvxz12345")), modifiers(kCmd));
      case 7:
      case 8:
      // Three presses in four go without Command; Shift is drawn separately and may join either
      // kind.
      case 9: return window_.key(any(keys), modifiers(below(4) ? Modifiers() : kCmd));
      case 10: return below(4) ? window_.run_for(0.2) : resize();
      default: return window_.click(target());
    }
  }

 private:
  static constexpr KeyKind keys[] = {Key::Tab,  Key::Enter, Key::Escape, Key::Backspace,
                                     Key::Up,   Key::Down,  Key::Left,   Key::Right,
                                     Key::Home, Key::End,   Key::Delete, Key::PageDown};
  static constexpr const char* texts[] = {"0",
                                          "-1e999",
                                          "'",
                                          " ",
                                          "שלום 👩‍👩‍👧",
                                          "select * from users",
                                          "postgres://a:b@c:1/d"};

  // The limit must not be zero, since the remainder would then be undefined.
  std::size_t below(std::size_t limit) { return random_() % limit; }
  // Gives steps of a thousandth of the limit and never the limit itself: up_to(600) runs from 0 to
  // 599.4.
  float up_to(float limit) { return limit * below(1000) / 1000; }
  template <class T, std::size_t count>
  const T& any(const T (&choices)[count]) {
    // A string literal's array also counts its closing null, so a char array gives up one choice:
    // the 16 command keys fill 17 places and below(16) picks among them.
    return choices[below(count - std::is_same_v<T, char>)];
  }

  Modifiers modifiers(Modifiers held) {
    held.shift = below(4) == 0;
    return held;
  }

  // Blind clicks would mostly land on nothing, and a grid's cells would outnumber its buttons.
  Point target() {
    auto elements = runtime::part<runtime::ElementList>(window_.runtime).elements();
    // Two times in three only focusable elements and buttons stay; otherwise everything that isn't
    // inert does.
    const bool controls_only = below(3) > 0;
    std::erase_if(elements, [&](const runtime::ElementInfo& element) {
      return element.inert || (controls_only && !element.focusable && element.role != "button");
    });
    // The check for an empty list also keeps below() from a limit of zero.
    return elements.empty() ? Point() : elements[below(elements.size())].rect.center();
  }

  void double_click() {
    // Drawn once, so that both clicks land on the same point; a second draw could pick another
    // element.
    const Point point = target();
    window_.click(point);
    window_.click(point);
  }

  void drag() {
    // The end lies up to 300 across and 100 down or up from the start, so it may fall outside the
    // window.
    const Point from = target(), to = from + Vec2{up_to(600) - 300, up_to(200) - 100};
    window_.runtime.handle(on::PrimaryPressed{from});
    window_.move_to(to);
    window_.runtime.handle(on::ButtonReleased{{el::Button::Primary}, to});
    window_.frame();
  }

  void secondary_click() {
    const Point point = target();
    window_.runtime.handle(on::ButtonPressed{{el::Button::Secondary}, point});
    window_.runtime.handle(on::ButtonReleased{{el::Button::Secondary}, point});
    window_.frame();
    window_.runtime.handle(on::PopupsCancelled{});
  }

  void scroll() {
    // Half the scrolls are purely vertical. The vertical part runs from -3000 to 996, so about
    // three in four are negative.
    const Vec2 delta{below(2) ? up_to(800) - 400 : 0, up_to(4000) - 3000};
    window_.runtime.handle(on::Wheel{{.delta = delta, .point = target()}});
    window_.frame();
  }

  void resize() { window_.resize({900 + up_to(600), 560 + up_to(400)}); }

  // Borrowed, so the window must outlive its user.
  AppWindow& window_;
  std::mt19937 random_;
};

TEST(RandomUse, LeavesEveryScreenDrawable) {
  // Another run of events: --gtest_random_seed=N.
  unsigned seed = GTEST_FLAG_GET(random_seed) * 100;
  // Each screen takes the next seed. Runs N and N + 1 start 100 apart, so they share no seeds up
  // to 100 screens.
  for (const quillet::Screen& screen : quillet::screens()) {
    SCOPED_TRACE(screen.name);
    AppWindow window{std::string(screen.name)};
    RandomUser user(window, ++seed);
    for (int step = 0; step < 200; ++step) user.act();
    window.run_for(1);
    for (const auto& element : runtime::part<runtime::ElementList>(window.runtime).elements()) {
      // One sum checks all four numbers, as a NaN or an infinity in any of them carries through.
      // The first bad element ends the test, later screens included.
      ASSERT_TRUE(
          std::isfinite(element.rect.x + element.rect.y + element.rect.width + element.rect.height))
          << element.path;
    }
  }
}

}  // namespace
}  // namespace test
