// Global hot keys grabbed on the X server that the tests share, pressed there by xdotool.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "weft/platform/platform.h"
#include "weft/platform/qt/qt_platform.h"

namespace weft::platform::qt {
namespace {

/// The hot keys that come out of the platform's wait before `seconds` have passed, or once
/// `count` of them have come.
std::vector<HotKeyId> pressed_within(Platform& platform, double seconds,
                                     std::size_t count = SIZE_MAX) {
  std::vector<HotKeyId> pressed;
  const double deadline = platform.now() + seconds;
  while (platform.now() < deadline && pressed.size() < count) {
    for (const Event& event : platform.wait(deadline)) {
      if (const auto* key = std::get_if<event::HotKey>(&event.what)) pressed.push_back(key->id);
    }
  }
  return pressed;
}

/// The `count` hot keys pressed, however long a loaded machine takes to hand them over, and any
/// more that follow at once.
std::vector<HotKeyId> pressed(Platform& platform, std::size_t count) {
  std::vector<HotKeyId> keys = pressed_within(platform, 10, count);
  for (const HotKeyId more : pressed_within(platform, 0.2)) keys.push_back(more);
  return keys;
}

TEST(X11HotKeys, HearsAPressThatCameWhileAnotherKeyWasBeingGrabbed) {
  auto platform = connect("x11_hot_keys_test", "weft-x11-hot-keys-test");
  ASSERT_TRUE(platform) << platform.error();
  auto hot_keys = (*platform)->hot_keys();
  ASSERT_TRUE(hot_keys);
  ASSERT_TRUE((*hot_keys)->add(1, shortcuts::Shortcut::of("alt+shift+j")));
  EXPECT_TRUE(pressed_within(**platform, 0.2).empty());

  // The server sends the press at once; the grab that follows waits for its answer behind it,
  // and so reads the press off the socket.
  ASSERT_EQ(std::system("xdotool key alt+shift+j"), 0);
  ASSERT_TRUE((*hot_keys)->add(2, shortcuts::Shortcut::of("alt+shift+u")));
  EXPECT_EQ(pressed(**platform, 1), std::vector<HotKeyId>{1});

  ASSERT_EQ(std::system("xdotool key alt+shift+u alt+shift+j"), 0);
  EXPECT_EQ(pressed(**platform, 2), (std::vector<HotKeyId>{2, 1}));
}

}  // namespace
}  // namespace weft::platform::qt
