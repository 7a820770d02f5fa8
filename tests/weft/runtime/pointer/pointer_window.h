#pragma once

#include <gmock/gmock.h>

#include "weft/edit/text_edit.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host_event.h"
#include "weft/runtime/introspect.h"

namespace weft::runtime::test {

// Input reaches the window as a host hands it, through the runtime's edge.
namespace on = host_event;
using el::El;
using el::Tx;
using testing::ElementsAre;
using testing::IsEmpty;

struct App {
  std::vector<std::string> calls;
  bool flag = false;
  edit::TextEdit edit;
};

/// A handler that notes that it ran.
inline auto note(std::string name) {
  return [name](App& app) { app.calls.push_back(name); };
}

/// A handler that notes its flag as "+name" or "-name".
inline auto note_flag(std::string name) {
  return [name](App& app, bool on) { app.calls.push_back((on ? "+" : "-") + name); };
}

inline El box(std::string key, Rect rect) {
  return el::row().key(std::move(key)).absolute(rect.x, rect.y).size(rect.width, rect.height);
}

struct PointerWindow : Harness<App> {
  using Harness::Harness;

  void down(Point point) {
    runtime.handle(on::PointerMoved{point});
    runtime.handle(on::PrimaryPressed{point});
    frame();
  }
  void up(Point point) {
    runtime.handle(on::ButtonReleased{{el::Button::Primary}, point});
    frame();
  }
  void set_flag(bool on) {
    update([on](App& app) { app.flag = on; });
  }
  /// What handlers have noted since the last time.
  std::vector<std::string> calls() { return std::exchange(state.calls, {}); }
};

}  // namespace weft::runtime::test
