// Global hot keys bound through a shortcuts portal of the test's own, on a private session bus.

#include "weft/platform/qt/portal_hot_keys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "weft/platform/qt/desktop.h"
#include "weft/platform/qt/fake_portal.h"

namespace weft::platform::qt {
namespace {

using shortcuts::Shortcut;
using shortcuts::ShortcutError;
using test::kPortalPath;
using test::wait_for;

constexpr auto kInterface = "org.freedesktop.portal.GlobalShortcuts";

/// What a client of the portal did, in order.
struct Seen {
  // The names of the interface's methods as they were called, and "Close" with the path for a
  // session's end. Reads of properties are not listed.
  std::vector<std::string> calls;
  /// Each bound shortcut's id and preferred trigger, of the last bind.
  std::vector<std::pair<std::string, std::string>> bound;
  // The path of the session made last; an earlier one has to be copied before the next is made.
  QString session;
};

/// Makes sessions and binds their shortcuts at once, answering from a thread and a connection of
/// its own, as another process would; `refuse` answers a bind with the user's refusal.
class FakePortal : public QDBusVirtualObject {
 public:
  Seen seen() {
    const QMutexLocker lock(&mutex_);
    // A copy, taken under the lock because the portal's thread writes to it while the tests poll.
    return seen_;
  }
  void set_refusing(bool refuse) {
    const QMutexLocker lock(&mutex_);
    refuse_ = refuse;
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QMutexLocker lock(&mutex_);
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    // Answers a question for a property of this interface with the number 1. The inner variant is
    // needed because Get returns its value as a variant.
    if (message.interface() == "org.freedesktop.DBus.Properties" && member == "Get") {
      if (arguments.value(0).toString() != kInterface) return false;
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(1U))));
      return true;
    }
    if (message.interface() == "org.freedesktop.portal.Session" && member == "Close") {
      seen_.calls.push_back("Close " + message.path().toStdString());
      connection.send(message.createReply());
      return true;
    }
    if (message.interface() != kInterface) return false;
    seen_.calls.push_back(member.toStdString());
    // Portal paths spell the caller's unique name without its colon and with underscores for dots,
    // so ":1.42" becomes "1_42" in the session's path.
    QString sender = message.service().mid(1);
    sender.replace('.', '_');
    // The options are the last argument of these methods, whatever comes before them.
    const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(arguments.size() - 1));
    QVariantMap results;
    uint response = 0;
    if (member == "CreateSession") {
      seen_.session =
          QString("%1/session/%2/%3")
              .arg(kPortalPath, sender, options.value("session_handle_token").toString());
      results["session_handle"] = QVariant::fromValue(QDBusObjectPath(seen_.session));
    } else if (member == "BindShortcuts") {
      // Only the newest bind is kept, so its size tells the tests which set is in force. The lock
      // is held throughout, so they never see the list half filled.
      seen_.bound.clear();
      const auto list = arguments.value(1).value<QDBusArgument>();
      list.beginArray();
      while (!list.atEnd()) {
        QString id;
        QVariantMap properties;
        list.beginStructure();
        list >> id >> properties;
        list.endStructure();
        seen_.bound.emplace_back(id.toStdString(),
                                 properties.value("preferred_trigger").toString().toStdString());
      }
      list.endArray();
      // A refusal is an ordinary answer to the request with response 1, not a D-Bus error.
      response = refuse_ ? 1 : 0;
    }
    test::respond(message, connection, response, results);
    return true;
  }

 private:
  QMutex mutex_;
  Seen seen_;
  bool refuse_ = false;
};

class PortalHotKeysTest : public ::testing::Test {
 protected:
  // The application has to exist before a test opens connections and runs events.
  static void SetUpTestSuite() { test::offscreen_application(); }

  void start_portal() {
    ASSERT_TRUE(host_.start(portal_)) << "no session bus at $DBUS_SESSION_BUS_ADDRESS";
  }

  /// The portal tells that the user pressed the shortcut `id` of `session`.
  void press(const QString& session, const QString& id) {
    QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kInterface, "Activated");
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0) << QVariantMap();
    // Sent over the host's connection, so that the signal comes from the bus name that owns the
    // portal.
    host_.connection().send(signal);
  }

  FakePortal portal_;
  // Goes before the portal it serves, being declared after it.
  test::PortalHost host_;
};

TEST(PortalTrigger, WritesChordsAsThePortalDoes) {
  // On this platform cmd is Ctrl and ctrl is the logo key, so "ctrl+shift+f5" becomes
  // "SHIFT+LOGO+F5". Modifiers come in a fixed order whatever the chord's own, and keys take their
  // XKB names, such as Page_Down.
  const struct {
    const char* chord;
    std::optional<std::string> trigger;
  } cases[] = {
      {"cmd+alt+k", "CTRL+ALT+k"},        {"ctrl+shift+f5", "SHIFT+LOGO+F5"},
      {"cmd+pagedown", "CTRL+Page_Down"}, {"alt+space", "ALT+space"},
      {"cmd+quote", "CTRL+apostrophe"},   {"cmd+7", "CTRL+7"},
  };
  for (const auto& [chord, trigger] : cases) {
    EXPECT_EQ(portal_trigger(Shortcut::of(chord)), trigger) << chord;
  }
}

TEST_F(PortalHotKeysTest, AreUnsupportedWithoutAPortal) {
  // The portal is not started here, so the bus has nobody to ask and the result is an error, not
  // an object that never fires.
  const auto keys = portal_hot_keys(QDBusConnection::sessionBus(), [](HotKeyId) {});
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().kind, ShortcutError::Kind::Unsupported);
}

TEST_F(PortalHotKeysTest, BindAllTheirChordsInASessionAndTellOfItsPresses) {
  start_portal();
  std::vector<HotKeyId> pressed;
  auto keys =
      portal_hot_keys(QDBusConnection::sessionBus(), [&](HotKeyId id) { pressed.push_back(id); });
  ASSERT_TRUE(keys) << keys.error().message();
  HotKeys& hot_keys = **keys;
  EXPECT_TRUE(hot_keys.add(7, Shortcut::of("cmd+alt+k")));
  EXPECT_TRUE(hot_keys.add(9, Shortcut::of("ctrl+f5")));
  // A chord can be held once, even under a new id. The failed add leaves nothing behind, so
  // removing 8 finds no registration.
  const auto again = hot_keys.add(8, Shortcut::of("cmd+alt+k"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ShortcutError::Kind::AlreadyRegistered);
  EXPECT_EQ(hot_keys.remove(8).error().kind, ShortcutError::Kind::UnknownRegistration);

  // No events are run by the test between the two adds and this wait, which is how both chords end
  // up in a single bind.
  ASSERT_TRUE(wait_for([&] { return !portal_.seen().bound.empty(); }));
  Seen seen = portal_.seen();
  // Both in one bind, of one session.
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"CreateSession", "BindShortcuts"}));
  // The portal knows each chord by "weft-" and its id, and that name is what a press brings back.
  EXPECT_EQ(seen.bound, (std::vector<std::pair<std::string, std::string>>{{"weft-7", "CTRL+ALT+k"},
                                                                          {"weft-9", "LOGO+F5"}}));

  // The press for a foreign session goes first. Signals of one sender arrive in order, so if it
  // counted, it would be in the list by the time the real one is.
  press("/elsewhere", "weft-9");
  press(seen.session, "weft-9");
  ASSERT_TRUE(wait_for([&] { return !pressed.empty(); }));
  EXPECT_EQ(pressed, std::vector<HotKeyId>{9});

  // A smaller set is a new session: the old one's presses no longer count.
  const QString first = seen.session;
  ASSERT_TRUE(hot_keys.remove(7));
  // The two chords of the old bind stay recorded until the new one replaces them, so a size of 1
  // means that the second session is bound.
  ASSERT_TRUE(wait_for([&] { return portal_.seen().bound.size() == 1; }));
  seen = portal_.seen();
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"CreateSession", "BindShortcuts",
                                                  "Close " + first.toStdString(), "CreateSession",
                                                  "BindShortcuts"}));
  EXPECT_EQ(seen.bound, (std::vector<std::pair<std::string, std::string>>{{"weft-9", "LOGO+F5"}}));
  // First a press in the closed session, then one of the removed chord, and last the one that
  // counts. Once that has arrived, the other two have been passed over.
  press(first, "weft-9");
  press(seen.session, "weft-7");
  press(seen.session, "weft-9");
  ASSERT_TRUE(wait_for([&] { return pressed.size() == 2; }));
  EXPECT_EQ(pressed, (std::vector<HotKeyId>{9, 9}));

  // Going, they give the session back.
  keys->reset();
  // The sixth call is the Close of the second session, after the five listed above.
  ASSERT_TRUE(wait_for([&] { return portal_.seen().calls.size() == 6; }));
  EXPECT_EQ(portal_.seen().calls.back(), "Close " + seen.session.toStdString());
}

}  // namespace
}  // namespace weft::platform::qt
