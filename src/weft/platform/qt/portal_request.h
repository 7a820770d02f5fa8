#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>

class QDBusObjectPath;
class QDBusPendingCallWatcher;
template <typename...>
class QDBusPendingReply;

namespace weft::platform::qt {
class DBusSignals;
}

// Calls on the desktop portal, whose methods that ask the user or the desktop for something answer
// with a request object: its one signal carries the result. The signal is listened for before the
// call, on the path that the call's token makes, so that no answer can come first.
namespace weft::platform::qt::portal {

inline constexpr auto kService = "org.freedesktop.portal.Desktop";
inline constexpr auto kPath = "/org/freedesktop/portal/desktop";

/// A call of `method` of the portal's `interface`.
QDBusMessage method_call(const char* interface, const char* method);

/// Whether `bus` has a portal with `interface`, waiting `patience_ms` at most for it to say so.
bool offers(const QDBusConnection& bus, const char* interface, int patience_ms);

/// How a request ended.
struct Response {
  enum class Outcome : std::uint8_t {
    Done,
    /// By the user.
    Cancelled,
    /// By the portal or the desktop, in some other way.
    Ended,
    /// The call itself failed, so nothing was asked: no portal, or none with the method.
    Failed,
  };
  Outcome outcome = Outcome::Failed;
  QVariantMap results{};
  /// The bus's error, for a failed call.
  QString error{};
};

/// One call whose answer comes through a request object. Its options, the last of the call's
/// arguments, get the request's token. `answered` runs once, on the main thread; destroying the
/// request before then closes it, taking down what the portal shows for it, and `answered` never
/// runs. A request may be destroyed from its own `answered`.
class Request {
 public:
  Request(QDBusConnection bus, const char* interface, const char* method, QVariantList arguments,
          QVariantMap options, std::function<void(Response)> answered, int patience_ms = -1);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

 private:
  void take_reply(const QDBusPendingReply<QDBusObjectPath>& reply);
  void listen(const QString& path);
  void answer(Response response);

  QDBusConnection bus_;
  std::function<void(Response)> answered_;
  /// The request object's path, where its signal is listened for.
  QString path_;
  std::unique_ptr<DBusSignals> listener_;
  std::unique_ptr<QDBusPendingCallWatcher> reply_;
  /// What the signals' handlers, which may come after the request went, reach it through.
  std::shared_ptr<Request*> self_ = std::make_shared<Request*>(this);
};

}  // namespace weft::platform::qt::portal
