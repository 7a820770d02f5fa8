// The desktop's settings read from a settings portal of the test's own, on a private session bus.

#include "weft/platform/qt/portal_settings.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QThread>
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "weft/core/color.h"

namespace weft::platform::qt {
namespace {

constexpr auto kService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";
constexpr auto kInterface = "org.freedesktop.portal.Settings";

using Groups = QMap<QString, QVariantMap>;

// Packs three doubles into one D-Bus structure, signature (ddd), the form in which the accent
// colour travels.
QVariant srgb(double red, double green, double blue) {
  QDBusArgument color;
  color.beginStructure();
  color << red << green << blue;
  color.endStructure();
  return QVariant::fromValue(color);
}

/// Answers `ReadAll` with whatever groups it holds, from a thread and a connection of its own, as
/// another process would.
class FakePortal : public QDBusVirtualObject {
 public:
  void set(Groups groups) {
    const QMutexLocker lock(&mutex_);
    groups_ = std::move(groups);
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false leaves the message unhandled, so QtDBus answers the caller with an error.
    if (message.interface() != kInterface || message.member() != "ReadAll") return false;
    // A call without arguments gives an empty list here, and so an empty map as the answer.
    const QStringList wanted = message.arguments().value(0).toStringList();
    QDBusArgument answer;
    // The key and value types are declared up front, so the map has its full signature even when
    // no group matches.
    answer.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QVariantMap>());
    {
      const QMutexLocker lock(&mutex_);
      for (auto group = groups_.cbegin(); group != groups_.cend(); ++group) {
        // Names are compared whole; a pattern or prefix would match nothing.
        if (!wanted.contains(group.key())) continue;
        answer.beginMapEntry();
        answer << group.key() << group.value();
        answer.endMapEntry();
      }
    }
    answer.endMap();
    connection.send(message.createReply(QVariant::fromValue(answer)));
    return true;
  }

 private:
  QMutex mutex_;
  Groups groups_;
};

class PortalSettingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QGuiApplication keeps referring to the count and the words, so both are static and outlive
    // this function. The offscreen platform needs no display.
    static std::array<char*, 3> words{const_cast<char*>("test"), const_cast<char*>("-platform"),
                                      const_cast<char*>("offscreen")};
    static int count = 3;
    static QGuiApplication application(count, words.data());
  }

  void TearDown() override {
    if (started_) {
      connection_.unregisterObject(kPath);
      connection_.unregisterService(kService);
      QDBusConnection::disconnectFromBus("fake-portal");
      thread_.quit();
      // A QThread must have finished before it is destroyed, so this waits for the event loop to
      // end.
      thread_.wait();
    }
  }

  void start_portal(Groups groups) {
    portal_.set(std::move(groups));
    thread_.start();
    // Calls are delivered in the thread the object lives in, so the portal can answer even while
    // the main thread blocks on a reply.
    portal_.moveToThread(&thread_);
    connection_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
    ASSERT_TRUE(connection_.isConnected()) << "no session bus at $DBUS_SESSION_BUS_ADDRESS";
    ASSERT_TRUE(connection_.registerVirtualObject(kPath, &portal_));
    ASSERT_TRUE(connection_.registerService(kService));
    started_ = true;
  }

  void announce(Groups groups) {
    // The groups change before the signal goes out, so whoever reads again on hearing it finds the
    // new values.
    portal_.set(std::move(groups));
    auto signal = QDBusMessage::createSignal(kPath, kInterface, "SettingChanged");
    // The signal names only the colour scheme, with a value of 0 that differs from the stored one.
    // The tests expect accent and motion to change too, which takes a fresh reading of the groups.
    signal << QString("org.freedesktop.appearance") << QString("color-scheme")
           << QVariant::fromValue(QDBusVariant(0u));
    connection_.send(signal);
  }

  /// Runs the main thread's events until `done` or two seconds have passed.
  static bool wait_for(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(2000);
    while (!done() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  FakePortal portal_;
  QThread thread_;
  // There is no default constructor; this name belongs to no open connection, so the member stays
  // disconnected until start_portal assigns it.
  QDBusConnection connection_{"none"};
  bool started_ = false;
};

// The numbers stay unsigned so that they travel as D-Bus type u.
Groups appearance(uint scheme, QVariant accent, uint reduced_motion) {
  return {
      {"org.freedesktop.appearance",
       {{"color-scheme", scheme}, {"accent-color", accent}, {"reduced-motion", reduced_motion}}}};
}

TEST_F(PortalSettingsTest, FollowsTheAppearanceAccentAndMotionThatThePortalReports) {
  start_portal(appearance(1, srgb(1, 0.5, 0), 0));
  int changes = 0;
  PortalSettings settings([&] { ++changes; });

  // Read without turning the event loop, so the first values must be there as soon as the object
  // is constructed.
  const Settings first = settings.current();
  EXPECT_TRUE(first.dark);
  EXPECT_FALSE(first.reduced_motion);
  ASSERT_TRUE(first.accent);
  // The portal speaks sRGB; colours here are linear.
  EXPECT_EQ(first.accent->r, 1);
  // The sRGB curve gives ((0.5 + 0.055) / 1.055)^2.4 = 0.214041; 0 and 1 map to themselves, so the
  // other components compare exactly.
  EXPECT_NEAR(first.accent->g, 0.214041f, 1e-5);
  EXPECT_EQ(first.accent->b, 0);
  EXPECT_EQ(first.accent->a, 1);

  // A light desktop with no accent of its own (each component out of range), which also animates
  // less.
  changes = 0;
  announce(appearance(2, srgb(-1, -1, -1), 1));
  ASSERT_TRUE(wait_for([&] { return changes > 0; }));
  const Settings second = settings.current();
  EXPECT_FALSE(second.dark);
  EXPECT_FALSE(second.accent);
  EXPECT_TRUE(second.reduced_motion);

  // GNOME's own switch for animations counts as well.
  changes = 0;
  // The portal's own reduced-motion is 0 here, so only the GNOME switch can make the result true.
  Groups still = appearance(2, srgb(0, 0, 1), 0);
  still["org.gnome.desktop.interface"] = {{"enable-animations", false}};
  announce(still);
  ASSERT_TRUE(wait_for([&] { return changes > 0; }));
  EXPECT_TRUE(settings.current().reduced_motion);
  EXPECT_EQ(settings.current().accent, (Color{0, 0, 1, 1}));
}

TEST_F(PortalSettingsTest, WithoutAPortalTheDefaultsStand) {
  PortalSettings settings([] {});
  // Compared with a default-constructed Settings, so the test holds whichever default is chosen.
  EXPECT_EQ(settings.current().dark, Settings{}.dark);
  EXPECT_EQ(settings.current().accent, std::nullopt);
  EXPECT_FALSE(settings.current().reduced_motion);
}

}  // namespace
}  // namespace weft::platform::qt
