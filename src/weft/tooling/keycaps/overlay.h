// Key caps and press ripples drawn over a scripted run's frames, so that a recording shows what
// the script did. They are never part of the application's element tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft/app/description.h"
#include "weft/events/shortcut.h"
#include "weft/runtime/runtime.h"
#include "weft/tooling/args.h"
#include "weft/tooling/keycaps/keycaps.h"

namespace weft::tooling::keycaps {

/// What the overlay's own runtime shows.
struct Scene {
  struct Key {
    std::uint64_t id;
    std::string label;
    bool operator==(const Key&) const = default;
  };
  struct Click {
    std::uint64_t id;
    Point at;
    bool operator==(const Click&) const = default;
  };

  std::vector<Key> keys;
  std::vector<Click> clicks;
  bool dark = false;
  Corner corner = Corner::BottomLeft;
};

el::El view(const Scene& scene);

class Overlay {
 public:
  /// Keeps caps only with a corner, and ripples only with `pointer`. The fonts are the
  /// application's, in a text system of the overlay's own, and the window is the application's.
  Overlay(const app::Description& application, std::optional<Corner> corner, KeysTheme theme,
          bool pointer, const runtime::WindowSetup& window);

  /// `secret`: the key goes to a password field, so what it types must not show.
  void key(const KeyEvent& event, double time, bool secret = false);
  /// A global shortcut that fired.
  void chord(const shortcuts::Shortcut& shortcut, double time);
  /// A pressed physical key that a shortcut can be made of shows as that chord.
  void physical(const PhysicalInput& input, double time);
  void press(Point at, double time);

  /// Steps the overlay's runtime after the application's frame; `dark` tells whether the
  /// application's background is. Its display list is then what to draw over that frame.
  runtime::Runtime& frame(bool dark, double now, double interval,
                          const runtime::WindowSetup& window);

  runtime::Runtime& runtime() { return *runtime_; }

 private:
  struct Ripple {
    std::uint64_t id;
    Point at;
    double time;
  };

  std::unique_ptr<runtime::Runtime> runtime_;
  std::optional<Keycaps> caps_;
  std::optional<std::vector<Ripple>> ripples_;
  std::uint64_t next_ripple_ = 0;
  KeysTheme theme_;
};

}  // namespace weft::tooling::keycaps
