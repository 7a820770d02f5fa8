#pragma once

#include <QSocketNotifier>
#include <functional>
#include <optional>

// The process's dealings with the desktop session that come before, or go around, Qt.
namespace weft::platform::qt {

/// The name of Qt's plug-in for a display that answers. Qt itself aborts when there is none. An X
/// server that answered is held on to until `release_display_probe`, which comes once Qt has a
/// connection of its own. Main thread only.
std::optional<const char*> reachable_display();
void release_display_probe();

/// Whether Qt reached the desktop through a Wayland compositor rather than an X server.
bool on_wayland();

/// Whether the session has a bus to ask. Asking for one that is not there would have D-Bus try to
/// launch one.
bool has_session_bus();

/// Makes Qt's fatal errors one line and status 1, and keeps its warnings to those who ask for them.
void tame_qt_messages();

/// Reports the first SIGINT or SIGTERM from Qt's loop. A second one ends the process as usual.
class QuitSignals {
 public:
  explicit QuitSignals(std::function<void()> quit);
  ~QuitSignals();

 private:
  QSocketNotifier notifier_;
};

}  // namespace weft::platform::qt
