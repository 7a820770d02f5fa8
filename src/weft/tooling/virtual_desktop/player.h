#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "weft/tooling/outcome.h"
#include "weft/tooling/script/event.h"
#include "weft/tooling/virtual_desktop/desk.h"

namespace weft::tooling::keycaps {
class Overlay;
}

namespace weft::tooling::virtual_desktop {

/// Plays a script on the virtual desktop through one pointer and one keyboard: a press goes to
/// the window under it and raises it, keys go to the key window while the application is focused,
/// and what no window owns (menus, shortcuts, answers to dialogs) goes to the first window that
/// takes it. Points are output points.
class DeskPlayer {
 public:
  /// `selected` answers for the application when no window is asked.
  DeskPlayer(std::span<const Ev> events, Desk& desk, std::size_t selected)
      : waiting_(events), desk_(desk), selected_(selected) {}

  /// Whether there is input at time 0, which needs the windows to be laid out first.
  bool starts_at_once() const;
  Outcome<> play_until(double time);
  /// Shows the keys and presses that follow on the overlay too.
  void show_on(keycaps::Overlay& overlay) { overlay_ = &overlay; }

 private:
  Outcome<Point> locate(const Ev& event) const;
  Outcome<> apply(const Ev& event);
  Outcome<> route_pointer(const Ev::Kind& kind, Point point, double t);
  Outcome<> drag_files(const ev::Files& files, Point point, double t);
  /// An application reopen, as when the user starts it again while it runs.
  void reopen(double t);
  void to_key_window(const Ev::Kind& kind, double t, Outcome<>& outcome);
  bool key_types_secret() const;

  /// The key window first, then the others front to back.
  std::vector<std::size_t> key_first() const;
  /// The first window that `open` says has its menu or dialog open, the key window first; else
  /// the key window, else the selected one.
  std::size_t answering(bool (Window::*open)()) const;
  Point local(std::size_t i, Point point) const;

  std::span<const Ev> waiting_;
  Desk& desk_;
  const std::size_t selected_;
  keycaps::Overlay* overlay_ = nullptr;
  /// Of the last press, for the events that move from it.
  Point press_origin_;
};

}  // namespace weft::tooling::virtual_desktop
