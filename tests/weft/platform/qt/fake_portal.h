// A desktop portal of the test's own on the session bus, served from a thread and a connection of
// its own, as another process would serve it.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QThread>
#include <QVariantMap>
#include <functional>

class QDBusVirtualObject;

namespace test {

inline constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";

/// Serves an object as the portal, from `start` until it goes.
class PortalHost {
 public:
  PortalHost() = default;
  ~PortalHost();
  PortalHost(const PortalHost&) = delete;
  PortalHost& operator=(const PortalHost&) = delete;

  /// Answers whether the bus took it; the object then lives on the host's thread.
  bool start(QDBusVirtualObject& portal);
  QDBusConnection connection() const { return connection_; }

 private:
  QThread thread_;
  QDBusConnection connection_{"none"};
  bool started_ = false;
};

/// The path of the request that `call`, with a handle token in its last argument, makes.
QString request_path(const QDBusMessage& call);

/// Answers `call` with its request's path, then ends the request with `response` and `results`,
/// as the portal does.
void respond(const QDBusMessage& call, const QDBusConnection& connection, uint response,
             const QVariantMap& results = {});

/// Runs the main thread's events until `done`, or for ten seconds; answers `done()`.
bool wait_for(const std::function<bool()>& done);

}  // namespace test
