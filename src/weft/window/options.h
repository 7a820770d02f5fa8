#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "weft/app/description.h"

namespace weft::window {

struct Options;

/// Where a window stands among the application's as it starts.
struct Starting {
  bool main = false;
  /// The window that `Options::window` names, or the main one when it names none.
  bool selected = false;
};

/// What the command line says about a windowed run.
struct Options {
  /// argv[0]; the only word that the desktop toolkit sees.
  std::string program = "weft-app";
  /// For the application's `init`. Those that are URLs also reach `on_open_url`.
  app::Arguments arguments{};
  /// The key of the window that, besides the main one, `scene` and `size` are meant for.
  std::optional<std::string> window{};
  std::optional<std::string> scene{};
  std::optional<Size> size{};
  /// Fixes the appearance, whatever the desktop's.
  std::optional<bool> dark{};
  /// Frames are drawn at every refresh, to be measured.
  bool continuous = false;
  /// May hand over to a running instance of an application that keeps to one. A start that
  /// measures itself runs on its own.
  bool hand_off = true;
  /// Lets tooling hook itself into each window before it starts, and change the options that the
  /// window starts with (its copy of these). The error ends the start.
  std::function<std::expected<void, std::string>(app::Description&, Starting, Options&)> prepare{};
  /// Lets tooling attach itself to each window's runtime before the first frame.
  std::function<void(app::Description&, runtime::Runtime&)> attach{};
};

}  // namespace weft::window
