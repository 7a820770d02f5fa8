#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <functional>
#include <utility>

// A D-Bus signal handed to a function, as Qt delivers signals only to the slots of an object.
namespace weft::platform::qt {

/// Hands each signal it listens to, as its message, to `take`. Main thread only.
class DBusSignals : public QObject {
  Q_OBJECT

 public:
  explicit DBusSignals(std::function<void(const QDBusMessage&)> take) : take_(std::move(take)) {}

  /// Listens to signals `name` of `interface` that `service` sends from `path`; answers whether
  /// the bus let it.
  bool listen(QDBusConnection bus, const QString& service, const QString& path,
              const QString& interface, const QString& name) {
    return bus.connect(service, path, interface, name, this, SLOT(take(QDBusMessage)));
  }

 public Q_SLOTS:
  void take(const QDBusMessage& message) { take_(message); }

 private:
  std::function<void(const QDBusMessage&)> take_;
};

}  // namespace weft::platform::qt
