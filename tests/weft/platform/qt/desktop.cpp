/*
 * Keeps the one display connection of a test program and turns its loop for tests that wait on
 * events. The connection is made by the first call of `desktop` and dropped by a test environment
 * after the last test, while the toolkit's statics still stand. The offscreen application is
 * separate and shares no state with it.
 */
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

namespace {

// Empty until `desktop` fills it, and again after the teardown.
std::unique_ptr<weft::platform::Platform>& connected_desktop() {
  static std::unique_ptr<weft::platform::Platform> platform;
  return platform;
}

/// Ends the connection once the tests have run, as the program ends it before it exits: the
/// toolkit's dialogs leave statics behind that its end at the exit would find gone.
class Disconnect : public ::testing::Environment {
 public:
  void TearDown() override { connected_desktop().reset(); }
};

// Registered before main runs; the test library owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const disconnect =
    ::testing::AddGlobalTestEnvironment(new Disconnect);

}  // namespace

weft::platform::Platform& desktop() {
  // Runs once, so a failed connection is not tried again.
  static const bool made = [] {
    const std::string program = program_invocation_short_name;
    std::string identifier = program;
    // A program "qt_tests" gets the identifier "qt-tests".
    std::ranges::replace(identifier, '_', '-');
    auto connected = weft::platform::qt::connect(program, identifier);
    if (!connected) ADD_FAILURE() << connected.error();
    if (connected) connected_desktop() = std::move(*connected);
    return connected.has_value();
  }();
  if (!made || !connected_desktop()) std::abort();
  return *connected_desktop();
}

bool turn_until(const std::function<bool()>& done, double seconds,
                const std::function<void(const weft::platform::Event&)>& seen) {
  const double deadline = desktop().now() + seconds;
  while (!done() && desktop().now() < deadline) {
    // Waits at most 10 ms at a time, so `done` is asked again even when no event comes.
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
  // The application keeps references to the count and the words, so all are static.
  static int count = 3;
  static QGuiApplication instance(count, words.data());
  return instance;
}

}  // namespace test
