#pragma once

#include <QDBusPendingCallWatcher>
#include <QTimer>
#include <functional>
#include <memory>

#include "weft/platform/platform.h"

namespace weft::platform::qt {

/// Follows the appearance that the desktop's settings portal reports. Without a portal, the
/// defaults stand.
class PortalSettings {
 public:
  /// Asks at once, without waiting for the answer.
  explicit PortalSettings(std::function<void()> changed);

  /// The first call waits a moment for the answer, so that a window opens in the right colours.
  Settings current();

 private:
  void ask(int patience_ms);
  void take_answer();

  std::function<void()> changed_;
  Settings settings_;
  bool answered_once_ = false;
  std::unique_ptr<QDBusPendingCallWatcher> question_;
  /// Started by the portal's signal, so that a burst of changes is read once.
  QTimer reread_;
};

}  // namespace weft::platform::qt
