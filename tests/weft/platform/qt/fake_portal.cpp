#include "weft/platform/qt/fake_portal.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>

namespace test {

constexpr auto kConnection = "fake-portal";

PortalHost::~PortalHost() {
  // A failed `start` has already stopped the thread.
  if (!started_) return;
  connection_.unregisterObject(kPortalPath, QDBusConnection::UnregisterTree);
  connection_.unregisterService(kPortalService);
  QDBusConnection::disconnectFromBus(kConnection);
  thread_.quit();
  thread_.wait();
}

bool PortalHost::start(QDBusVirtualObject& portal) {
  thread_.start();
  connection_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
  // Registering gives the object a child, which Qt makes only on the object's own thread; the child
  // then moves across with it. Nothing calls it before the service's name is taken.
  started_ = connection_.isConnected() &&
             connection_.registerVirtualObject(kPortalPath, &portal, QDBusConnection::SubPath);
  if (started_) portal.moveToThread(&thread_);
  started_ = started_ && connection_.registerService(kPortalService);
  if (!started_) {
    thread_.quit();
    thread_.wait();
  }
  return started_;
}

QString request_path(const QDBusMessage& call) {
  // A sender ":1.42" becomes "1_42", so a token "t1" gives a path ending in "/request/1_42/t1".
  QString sender = call.service().mid(1);
  sender.replace('.', '_');
  const QVariantList arguments = call.arguments();
  // The options are taken to be the call's last argument.
  const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(arguments.size() - 1));
  return QString("%1/request/%2/%3")
      .arg(kPortalPath, sender, options.value("handle_token").toString());
}

void respond(const QDBusMessage& call, const QDBusConnection& connection, uint response,
             const QVariantMap& results) {
  const QString request = request_path(call);
  // The reply goes out before the signal, so the caller learns the path first.
  connection.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
  QDBusMessage answer =
      QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
  answer << response << results;
  connection.send(answer);
}

bool wait_for(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(10'000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

}  // namespace test
