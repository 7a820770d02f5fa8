#pragma once

#include <memory>
#include <string>
#include <vector>

// A Wayland compositor of the test's own on a thread of its own, reached through a socket pair:
// it makes surfaces and regions and, when asked to, offers KDE's blur and exports surfaces, and
// notes what its client asks of them.
namespace test {

class FakeCompositor {
 public:
  explicit FakeCompositor(bool offers_blur, bool exports = false);
  ~FakeCompositor();
  FakeCompositor(const FakeCompositor&) = delete;
  FakeCompositor& operator=(const FakeCompositor&) = delete;

  /// The client's end, which `wl_display_connect_to_fd` takes over.
  int client_fd() const;
  /// What the client asked, in order, as one line each; taken.
  std::vector<std::string> take_log();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace test
