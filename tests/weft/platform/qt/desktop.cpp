#include "weft/platform/qt/desktop.h"

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "weft/platform/qt/qt_platform.h"

namespace test {

weft::platform::Platform& desktop() {
  static const std::unique_ptr<weft::platform::Platform> platform = [] {
    const std::string program = program_invocation_short_name;
    std::string identifier = program;
    std::ranges::replace(identifier, '_', '-');
    auto connected = weft::platform::qt::connect(program, identifier);
    if (!connected) ADD_FAILURE() << connected.error();
    return connected ? std::move(*connected) : nullptr;
  }();
  if (!platform) std::abort();
  return *platform;
}

bool turn_until(const std::function<bool()>& done, double seconds,
                const std::function<void(const weft::platform::Event&)>& seen) {
  const double deadline = desktop().now() + seconds;
  while (!done() && desktop().now() < deadline) {
    for (const weft::platform::Event& event :
         desktop().wait(std::min(deadline, desktop().now() + 0.01))) {
      if (seen) seen(event);
    }
  }
  return done();
}

QGuiApplication& offscreen_application() {
  static std::array<char*, 3> words{const_cast<char*>("test"), const_cast<char*>("-platform"),
                                    const_cast<char*>("offscreen")};
  static int count = 3;
  static QGuiApplication instance(count, words.data());
  return instance;
}

}  // namespace test
