#pragma once

#include <QEventLoop>
#include <QTimer>
#include <optional>
#include <vector>

#include "weft/platform/events.h"

namespace weft::platform::qt {

/// Qt delivers events from inside its own calls. They are collected here, and handed out between
/// the hosts' turns.
class EventQueue {
 public:
  EventQueue();

  /// `timestamp` is the window system's, in milliseconds; 0 stands for now.
  void push(WindowId window, Event::What what, quint64 timestamp = 0);
  /// Ends the current or the next `wait`.
  void interrupt();
  /// Runs Qt's loop: once at least, and then until there is something to answer.
  std::vector<Event> wait(std::optional<double> deadline);

 private:
  std::vector<Event> events_;
  bool interrupted_ = false;
  QEventLoop loop_;
  QTimer timer_;
};

}  // namespace weft::platform::qt
