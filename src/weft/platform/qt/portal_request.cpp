/*
 * Makes one portal call and waits for two separate messages: the method's reply, which names the
 * request object, and that object's `Response` signal, which carries the result. The constructor
 * works out the path, listens on it and then sends the call. `take_reply` moves the listener if
 * the portal chose another path, or reports a failed call. Both ways end in `answer`, which hands
 * over the callback once.
 */
#include "weft/platform/qt/portal_request.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <utility>

#include "weft/platform/qt/dbus_signals.h"

namespace weft::platform::qt::portal {
namespace {

constexpr auto kRequest = "org.freedesktop.portal.Request";

/// The part of a request's path that stands for the caller: its unique name without the colon,
/// with underscores for dots.
QString sender_part(const QDBusConnection& bus) {
  // A unique name such as ":1.42" becomes "1_42".
  QString name = bus.baseService();
  if (name.startsWith(':')) name.remove(0, 1);
  return name.replace('.', '_');
}

/// Unique among the process's requests, as a token must be among its connection's.
QString next_token() {
  // A plain static without a lock, so requests must be made on one thread.
  static std::uint64_t tokens = 0;
  return QString("weft%1").arg(++tokens);
}

// Gives up ownership at once, leaving the pointer empty, while Qt deletes the object on a later
// turn of the loop.
template <typename T>
void delete_soon(std::unique_ptr<T>& object) {
  // It may be the one whose signal is being handled.
  if (object) object.release()->deleteLater();
}

}  // namespace

QDBusMessage method_call(const char* interface, const char* method) {
  return QDBusMessage::createMethodCall(kService, kPath, interface, method);
}

bool offers(const QDBusConnection& bus, const char* interface, int patience_ms) {
  QDBusMessage ask =
      QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
  ask << QString(interface) << QString("version");
  // Blocks without running the event loop. A missing service, an unknown interface and a timeout
  // all come back as an error message, which is not a `ReplyMessage`.
  const QDBusMessage answer = bus.call(ask, QDBus::Block, patience_ms);
  return bus.isConnected() && answer.type() == QDBusMessage::ReplyMessage;
}

Request::Request(QDBusConnection bus, const char* interface, const char* method,
                 QVariantList arguments, QVariantMap options,
                 std::function<void(Response)> answered, int patience_ms)
    : bus_(std::move(bus)), answered_(std::move(answered)) {
  const QString token = next_token();
  options.insert("handle_token", token);
  // For the caller ":1.42" and the token "weft1" the path is
  // "/org/freedesktop/portal/desktop/request/1_42/weft1".
  listen(QString("%1/request/%2/%3").arg(kPath, sender_part(bus_), token));
  QDBusMessage call = method_call(interface, method);
  arguments.push_back(options);
  call.setArguments(arguments);
  reply_ = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(call, patience_ms));
  QObject::connect(reply_.get(), &QDBusPendingCallWatcher::finished,
                   [self = std::weak_ptr(self_)](QDBusPendingCallWatcher* watcher) {
                     const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                     if (const auto request = self.lock()) (*request)->take_reply(reply);
                   });
}

Request::~Request() {
  // `answered_` is empty once the answer was given, and the request object then needs no closing.
  if (answered_ && !path_.isEmpty()) {
    bus_.asyncCall(QDBusMessage::createMethodCall(kService, path_, kRequest, "Close"));
  }
  delete_soon(listener_);
  delete_soon(reply_);
}

void Request::take_reply(const QDBusPendingReply<QDBusObjectPath>& reply) {
  if (reply.isError()) {
    path_.clear();
    return answer({.outcome = Response::Outcome::Failed, .error = reply.error().message()});
  }
  // A portal older than tokens makes a path of its own.
  if (reply.value().path() != path_) listen(reply.value().path());
}

void Request::listen(const QString& path) {
  // Kept up to date with the listener, because the destructor sends `Close` to this path.
  path_ = path;
  delete_soon(listener_);
  listener_ =
      std::make_unique<DBusSignals>([self = std::weak_ptr(self_)](const QDBusMessage& message) {
        const QVariantList values = message.arguments();
        const auto request = self.lock();
        if (!request || values.size() < 2) return;
        // The signal's first argument is the code, 0 for done and 1 for cancelled; any other
        // number counts as `Ended`.
        const uint code = values[0].toUInt();
        (*request)->answer({.outcome = code == 0   ? Response::Outcome::Done
                                       : code == 1 ? Response::Outcome::Cancelled
                                                   : Response::Outcome::Ended,
                            .results = qdbus_cast<QVariantMap>(values[1])});
      });
  listener_->listen(bus_, kService, path, kRequest, "Response");
}

// The callback is moved out before it runs, so a second answer, such as an error reply after the
// signal, finds none and does nothing. No member may be touched after the call.
void Request::answer(Response response) {
  // Whoever is answered may destroy this request.
  if (auto answered = std::exchange(answered_, nullptr)) answered(std::move(response));
}

}  // namespace weft::platform::qt::portal
