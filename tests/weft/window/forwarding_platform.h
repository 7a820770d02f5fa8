/*
 * Wraps one platform in another: each override calls the same method on the platform given to the
 * constructor and hands back its answer unchanged. A subclass overrides the calls it wants to
 * observe or delay and reaches the wrapped platform through the protected reference. All state
 * stays with the wrapped platform, so windows and the clipboard come from there.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "weft/platform/platform.h"

namespace test {

/// Hands on to a desktop everything that every platform must give, for a test's platform to
/// change only what it watches or holds back.
class ForwardingPlatform : public weft::platform::Platform {
 public:
  explicit ForwardingPlatform(weft::platform::Platform& platform) : platform_(platform) {}

  double now() const override { return platform_.now(); }
  // The deadline goes on as it came, an empty one included, so the wrapped platform alone decides
  // how long to wait and which events end the wait.
  std::vector<weft::platform::Event> wait(std::optional<double> deadline) override {
    return platform_.wait(deadline);
  }
  std::shared_ptr<weft::platform::MainQueue> main_queue() override {
    return platform_.main_queue();
  }
  weft::platform::Capabilities capabilities() const override { return platform_.capabilities(); }
  weft::platform::Settings settings() override { return platform_.settings(); }
  std::vector<weft::platform::Display> displays() const override { return platform_.displays(); }
  weft::Point pointer_position() const override { return platform_.pointer_position(); }
  std::expected<std::unique_ptr<weft::platform::Window>, std::string> create_window(
      const weft::platform::WindowAttributes& attributes) override {
    return platform_.create_window(attributes);
  }
  weft::platform::Clipboard& clipboard() override { return platform_.clipboard(); }
  bool open_url(const std::string& url) override { return platform_.open_url(url); }
  void set_icon(std::string_view encoded) override { platform_.set_icon(encoded); }
  void listen_for_handoffs(weft::platform::handoff::Listener listener) override {
    platform_.listen_for_handoffs(std::move(listener));
  }

 protected:
  // Held by reference and not owned, so the wrapped platform has to outlive this object.
  weft::platform::Platform& platform_;
};

}  // namespace test
