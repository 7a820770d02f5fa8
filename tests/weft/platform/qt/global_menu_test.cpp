// The window's menus in a global menu bar, as a panel would read them from the registrar that the
// private session bus starts.

#include "weft/platform/qt/global_menu.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "weft/platform/qt/desktop.h"

namespace weft::platform::qt {
namespace {

using ::test::offscreen_application;

// Each round handles the events that are waiting, for at most 20 ms, and then asks again, so
// callbacks and D-Bus replies for this thread arrive inside the loop. The condition is asked once
// more at the end, so one that the last round made true still counts after the deadline.
bool wait_for(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(5000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

/// A panel of its own on the bus, which asks while this thread keeps answering.
class Panel {
 public:
  // The named connection has a unique bus name of its own, so the registrar and the menus see the
  // panel as another client. The name is a key for the whole process: a second Panel alive at the
  // same time would share this connection and lose it when the first one goes.
  Panel() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "panel")) {}
  ~Panel() { QDBusConnection::disconnectFromBus("panel"); }

  bool start(const QString& service) {
    // A valid reply says that the bus took the request, so the name is then polled until it has an
    // owner. When the start itself fails, the wait is skipped.
    return bus_.interface()->startService(service).isValid() &&
           wait_for([&] { return bus_.interface()->isServiceRegistered(service).value(); });
  }

  QDBusMessage call(QDBusMessage message) {
    // The call must not block, because the published menus answer from this same thread; a
    // blocking call would keep it from ever handling the request it waits for. The call and the
    // wait both give up after five seconds.
    QDBusPendingCall pending = bus_.asyncCall(message, 5000);
    EXPECT_TRUE(wait_for([&] { return pending.isFinished(); }));
    // An error reply comes back as a message too, so callers that care look at its type.
    return pending.reply();
  }

 private:
  QDBusConnection bus_;
};

/// "label [keys]" per item, "-" per separator, "> title" per submenu with its items indented.
void outline(const QDBusArgument& node, std::vector<std::string>& lines, std::vector<int>& ids,
             const std::string& indent) {
  // A layout node is a structure of id, properties and an array of children, each child the same
  // structure inside a variant. The argument is read as a stream, so the reads have to follow that
  // order and each begin needs its matching end.
  int id = 0;
  QVariantMap properties;
  node.beginStructure();
  node >> id >> properties;
  std::string line;
  if (properties.value("type").toString() == "separator") {
    line = "-";
  } else if (properties.value("children-display").toString() == "submenu") {
    line = "> " + properties.value("label").toString().toStdString();
  } else {
    line = properties.value("label").toString().toStdString();
    if (properties.contains("shortcut")) {
      QList<QStringList> keys;
      // A nested array arrives inside its variant still packed and is unpacked here into a list of
      // chords, each a list of key names. Only the first chord is shown: Control, Shift and M
      // become " [Control+Shift+M]".
      properties["shortcut"].value<QDBusArgument>() >> keys;
      line += " [" + keys.value(0).join("+").toStdString() + "]";
    }
    // An item without the property counts as enabled, which is the protocol's default.
    if (!properties.value("enabled", true).toBool()) line += " (off)";
  }
  // Node 0 is the root that holds the menu bar's items, so it gets no line. The two lists grow
  // together, which lets a test click the item of lines[i] through ids[i].
  if (id != 0) {
    lines.push_back(indent + line);
    ids.push_back(id);
  }
  node.beginArray();
  while (!node.atEnd()) {
    QDBusVariant child;
    node >> child;
    // The root's children keep its indent, as the root has no line of its own; deeper ones move in
    // by two spaces. A parent's line is written before this loop, so the outline reads from top to
    // bottom.
    outline(child.variant().value<QDBusArgument>(), lines, ids, id == 0 ? indent : indent + "  ");
  }
  node.endArray();
  node.endStructure();
}

/// A registrar that takes the registrar's name and refuses every window.
class Refuser : public QDBusVirtualObject {
 public:
  Refuser() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "refuser")) {}
  ~Refuser() override { QDBusConnection::disconnectFromBus("refuser"); }

  bool start() {
    // The object is in place before the name is taken, so whoever sees the name appear already
    // finds something to call. Stopping goes the other way round.
    return bus_.registerVirtualObject(kRegistrarPath, this) && bus_.registerService(kRegistrar);
  }
  void stop() {
    bus_.unregisterService(kRegistrar);
    bus_.unregisterObject(kRegistrarPath);
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false leaves the message unhandled, and Qt then answers the caller with an error
    // of its own.
    if (message.member() != "RegisterWindow") return false;
    // The text of this error is what the test expects to find again at the end of the reason it is
    // told.
    connection.send(message.createErrorReply("org.example.Refused", "no room for more windows"));
    return true;
  }

  static constexpr auto kRegistrar = "com.canonical.AppMenu.Registrar";
  static constexpr auto kRegistrarPath = "/com/canonical/AppMenu/Registrar";

 private:
  QDBusConnection bus_;
};

/// Where the registrar has the window's menus, or nothing.
QDBusMessage menus_for(Panel& panel, std::uint32_t window) {
  return panel.call(QDBusMessage::createMethodCall(
                        "com.canonical.AppMenu.Registrar", "/com/canonical/AppMenu/Registrar",
                        "com.canonical.AppMenu.Registrar", "GetMenuForWindow")
                    << window);
}

// Before any other test starts the real registrar on the bus.
TEST(GlobalMenu, TellsOfARegistrarThatRefusesItAndIsOfferedToTheOneThatStartsNext) {
  offscreen_application();
  Refuser refuser;
  // The name has to be taken before the menus are published, so that the first registration
  // reaches the refusal.
  ASSERT_TRUE(refuser.start());
  popup_menu::PopupMenu menu;
  menu.item({.id = "first", .title = "First"});
  std::vector<std::string> reasons;
  std::vector<std::pair<std::string, std::uint64_t>> picks;
  auto published = GlobalMenu::publish(
      4343, menu, 1,
      [&](const std::string& id, std::uint64_t version) { picks.emplace_back(id, version); },
      [&](const std::string& reason) { reasons.push_back(reason); });
  ASSERT_TRUE(published);
  ASSERT_TRUE(wait_for([&] { return !reasons.empty(); }));
  EXPECT_EQ(reasons, std::vector<std::string>{
                         "the global menu bar refused the window: no room for more windows"});
  // The name must be free again before the real registrar can own it.
  refuser.stop();

  Panel panel;
  ASSERT_TRUE(panel.start("com.canonical.AppMenu.Registrar"));
  QDBusMessage found;
  // The registrar may be up before the window has been offered to it, so it is asked again until
  // it names a service for window 4343.
  ASSERT_TRUE(wait_for([&] {
    found = menus_for(panel, 4343);
    return !found.arguments().value(0).toString().isEmpty();
  })) << "the menus were not offered to the registrar that started later";
  // Still one reason: the registrar that started later gave no cause for another.
  EXPECT_EQ(reasons.size(), 1);

  // New items are new menus in the same place, whose picks tell their version.
  menu.item({.id = "second", .title = "Second"});
  published->set_menu(menu, 2);
  const QString service = found.arguments().value(0).toString();
  const auto menu_call = [&](const char* member) {
    return QDBusMessage::createMethodCall(service, published->path(), "com.canonical.dbusmenu",
                                          member);
  };
  // Asks from the root, 0, to any depth, -1, and with an empty list of names, which stands for all
  // the properties.
  const QDBusMessage layout = panel.call(menu_call("GetLayout") << 0 << -1 << QStringList{});
  std::vector<std::string> lines;
  std::vector<int> ids;
  outline(layout.arguments().value(1).value<QDBusArgument>(), lines, ids, "");
  EXPECT_EQ(lines, (std::vector<std::string>{"First", "Second"}));
  // The reply's first value is the layout's revision, expected to be the version given to
  // set_menu; the second is the root node.
  EXPECT_EQ(layout.arguments().value(0).toUInt(), 2);
  // The second id belongs to "Second". An event carries the id, its kind, a variant of data and a
  // time, and the types must match the protocol's, hence the wrapped variant and the unsigned
  // zero.
  panel.call(menu_call("Event") << ids.at(1) << QString("clicked")
                                << QVariant::fromValue(QDBusVariant(0)) << 0u);
  ASSERT_TRUE(wait_for([&] { return !picks.empty(); }));
  EXPECT_EQ(picks, (std::vector<std::pair<std::string, std::uint64_t>>{{"second", 2}}));
}

TEST(GlobalMenu, IsFoundThroughTheRegistrarAndRunsWhatThePanelClicks) {
  offscreen_application();
  popup_menu::PopupMenu window_menu;
  window_menu.item({.id = "weft.window.minimize",
                    .title = "Minimize",
                    .shortcut = shortcuts::Shortcut::of("cmd+shift+m")});
  popup_menu::PopupMenu menu;
  // The underscore is there on purpose. In a dbusmenu label a single one marks the access key, so
  // a literal one has to arrive doubled, as the outline below expects.
  menu.item({.id = "quillet.check-for-updates", .title = "Check for_Updates…"});
  menu.separator();
  menu.item({.id = "lint", .title = "Lint", .enabled = false});
  menu.submenu("Window", std::move(window_menu));

  // A panel with a global menu bar has its registrar running before any window asks.
  Panel panel;
  ASSERT_TRUE(panel.start("com.canonical.AppMenu.Registrar"));
  std::vector<std::string> picks;
  // The version is not looked at here, and any reason told by the registration fails the test.
  auto published = GlobalMenu::publish(
      4242, menu, 7, [&](const std::string& id, std::uint64_t) { picks.push_back(id); },
      [](const std::string& reason) { ADD_FAILURE() << reason; });
  ASSERT_TRUE(published) << "no session bus";

  QDBusMessage found;
  EXPECT_TRUE(wait_for([&] {
    found = panel.call(QDBusMessage::createMethodCall(
                           "com.canonical.AppMenu.Registrar", "/com/canonical/AppMenu/Registrar",
                           "com.canonical.AppMenu.Registrar", "GetMenuForWindow")
                       << 4242u);
    return !found.arguments().value(0).toString().isEmpty();
  }));
  // An error reply carries its text as first argument, which would also end the wait above, so the
  // type is checked before the values are used.
  ASSERT_EQ(found.type(), QDBusMessage::ReplyMessage) << found.errorMessage().toStdString();
  const QString service = found.arguments().value(0).toString();
  const QString path = found.arguments().value(1).value<QDBusObjectPath>().path();
  EXPECT_EQ(path, published->path());

  const auto menu_call = [&](const char* member) {
    return QDBusMessage::createMethodCall(service, path, "com.canonical.dbusmenu", member);
  };
  const QDBusMessage layout = panel.call(menu_call("GetLayout") << 0 << -1 << QStringList{});
  ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
  std::vector<std::string> lines;
  std::vector<int> ids;
  outline(layout.arguments().value(1).value<QDBusArgument>(), lines, ids, "");
  EXPECT_EQ(lines, (std::vector<std::string>{"Check for__Updates…", "-", "Lint (off)", "> Window",
                                             "  Minimize [Control+Shift+M]"}));

  const auto click = [&](int id) {
    return panel.call(menu_call("Event")
                      << id << QString("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u);
  };
  // Stops the test before the indexes below could run past the end of a shorter layout.
  ASSERT_EQ(ids.size(), 5);
  // The disabled item is clicked first. Each click waits for its reply before the next is sent, so
  // a pick from "Lint" would stand ahead of the two that are expected.
  click(ids[2]);
  click(ids[4]);
  click(ids[0]);
  ASSERT_TRUE(wait_for([&] { return picks.size() >= 2; }));
  EXPECT_EQ(picks, (std::vector<std::string>{"weft.window.minimize", "quillet.check-for-updates"}));

  // A window that goes takes its menus out of the bar.
  published.reset();
  const auto listed = [&] {
    const QDBusMessage menus =
        panel.call(QDBusMessage::createMethodCall(
                       "com.canonical.AppMenu.Registrar", "/com/canonical/AppMenu/Registrar",
                       "com.canonical.AppMenu.Registrar", "GetMenuForWindow")
                   << 4242u);
    return menus.arguments().value(0).toString();
  };
  // The registrar hears of the removal over the bus, so it is asked until it no longer names a
  // service.
  EXPECT_TRUE(wait_for([&] { return listed().isEmpty(); })) << listed().toStdString();
}

TEST(GlobalMenu, IsNotPublishedWithoutAWindowNumber) {
  offscreen_application();
  // Window number 0 yields nothing to hold, so neither callback has anything to do.
  EXPECT_FALSE(GlobalMenu::publish(
      0, {}, 1, [](const std::string&, std::uint64_t) {}, [](const std::string&) {}));
}

}  // namespace
}  // namespace weft::platform::qt
