/*
 * Serves a window's menus over D-Bus as a numbered tree and hands clicks on them to the main
 * thread. `publish` fills the tree, puts the object on the session bus and only then asks the
 * registrar to take it; a bar reads the tree through `handleMessage`, which passes queries to
 * `answer` and clicks to `event`. `set_menu` rebuilds the tree and signals a new revision, so that
 * a bar knows to fetch it again. Bus calls and `set_menu` share the tree, its version and its
 * revision under one mutex, which the private helpers expect their caller to hold.
 */
#include "weft/platform/qt/global_menu.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "weft/platform/qt/convert.h"
#include "weft/platform/qt/session.h"

namespace weft::platform::qt {
namespace {

constexpr auto kRegistrar = "com.canonical.AppMenu.Registrar";
constexpr auto kRegistrarPath = "/com/canonical/AppMenu/Registrar";
constexpr auto kMenuInterface = "com.canonical.dbusmenu";
constexpr auto kProperties = "org.freedesktop.DBus.Properties";
constexpr std::uint32_t kProtocolVersion = 3;
/// A registrar that is not ready yet is asked again after 50 ms, then twice as long each time,
/// for about three seconds in all.
constexpr int kRegisterAttempts = 6;
constexpr std::chrono::milliseconds kRegisterPatience{50};

/// Underscores mark mnemonics in the protocol; ours are plain text.
QString label_of(const std::string& title) {
  // A single underscore would be taken out of the label to mark the letter after it, so "save_as"
  // goes out as "save__as".
  return to_qt(title).replace('_', "__");
}

/// The protocol's names for the keys to press: "Control", "Shift", "B".
QStringList shortcut_of(const shortcuts::Shortcut& chord) {
  QStringList keys;
  // Only Ctrl is renamed: the keycaps Ctrl, Shift, B give Control, Shift, B, in the order they
  // came.
  for (const std::string& cap : chord.menu_keycaps())
    keys << (cap == "Ctrl" ? "Control" : to_qt(cap));
  return keys;
}

// The C++ type of a value decides its D-Bus type, so the version has to stay a 32-bit unsigned
// number to match the "u" that `introspect` declares.
QVariantMap menu_properties() {
  return {{"Version", kProtocolVersion},
          {"TextDirection", "ltr"},
          {"Status", "normal"},
          {"IconThemePath", QStringList{}}};
}

}  // namespace

// Writes one structure, `(ia{sv})` on the wire, the row type that `introspect` declares for
// GetGroupProperties. The reader below has to take the fields in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const ItemProperties& item) {
  argument.beginStructure();
  argument << item.id << item.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ItemProperties& item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  argument.endStructure();
  return argument;
}

std::unique_ptr<GlobalMenu> GlobalMenu::publish(std::uint32_t window_number,
                                                const popup_menu::PopupMenu& menu,
                                                std::uint64_t version, Picked picked,
                                                Failed failed) {
  // QtDBus can only marshal types it has been told of, and `answer` sends a list of these.
  // Registering them again for another window does no harm.
  qDBusRegisterMetaType<ItemProperties>();
  qDBusRegisterMetaType<QList<ItemProperties>>();
  if (window_number == 0 || !has_session_bus()) return nullptr;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return nullptr;

  std::unique_ptr<GlobalMenu> published(
      new GlobalMenu(window_number, std::move(picked), std::move(failed)));
  // Done before the object is on the bus, so that the first query already finds a root: `layout`
  // and `properties` index the nodes without checking.
  published->set_menu(menu, version);
  if (!bus.registerVirtualObject(published->path(), published.get())) return nullptr;
  // A registrar that starts later, as when the desktop's panel comes up after the window or
  // starts again, gets the menus then.
  auto* watcher = new QDBusServiceWatcher(kRegistrar, bus, QDBusServiceWatcher::WatchForOwnerChange,
                                          published.get());
  // Connected before the lookup below, so that a registrar starting between the two is not missed.
  // An empty new owner means that the name was given up, and there is nobody to ask. The watcher
  // is the menu's child, so the captured pointer does not outlive the menu.
  QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, published.get(),
                   [menu = published.get()](const QString&, const QString&, const QString& owner) {
                     if (!owner.isEmpty()) menu->register_window();
                   });
  // The watcher tells only of changes; a registrar that was already running has to be looked up.
  const auto owned = bus.interface()->isServiceRegistered(kRegistrar);
  if (owned.isValid() && owned.value()) published->register_window();
  return published;
}

// Window 42 gets the path "/MenuBar/42", so menus of different windows do not collide on the
// connection. The tree stays empty, without even a root, until `set_menu` runs.
GlobalMenu::GlobalMenu(std::uint32_t window_number, Picked picked, Failed failed)
    : window_number_(window_number),
      path_(QStringLiteral("/MenuBar/%1").arg(window_number)),
      picked_(std::move(picked)),
      failed_(std::move(failed)) {}

GlobalMenu::~GlobalMenu() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Taken off the bus while the members that a query reads still exist.
  bus.unregisterObject(path_);
  // So that the bar shows no menus of a window that has gone; nobody waits for the answer.
  auto call =
      QDBusMessage::createMethodCall(kRegistrar, kRegistrarPath, kRegistrar, "UnregisterWindow");
  call << window_number_;
  // Otherwise the bus could start a registrar merely to be told that a window has gone.
  call.setAutoStartService(false);
  bus.send(call);
}

void GlobalMenu::register_window(int attempt) {
  auto call =
      QDBusMessage::createMethodCall(kRegistrar, kRegistrarPath, kRegistrar, "RegisterWindow");
  call << window_number_ << QVariant::fromValue(QDBusObjectPath(path_));
  // A registrar that has just gone must not be started again by us.
  call.setAutoStartService(false);
  // Not waited for: a registrar that is slow to answer must not hold up the window.
  auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, this,
                   [this, attempt](QDBusPendingCallWatcher* finished) {
                     // Deleted later, not here, because the watcher is still emitting the signal
                     // that runs this.
                     finished->deleteLater();
                     const QDBusError error = finished->error();
                     // One that went away meanwhile is asked again when another comes.
                     if (!error.isValid() || error.type() == QDBusError::ServiceUnknown) return;
                     // A registrar takes its name before it has put up its object.
                     const bool not_ready = error.type() == QDBusError::UnknownObject ||
                                            error.type() == QDBusError::UnknownInterface ||
                                            error.type() == QDBusError::UnknownMethod;
                     // Attempts count from 0, so the waits are 50, 100, 200, 400, 800 and 1600 ms,
                     // 3150 ms together, and a seventh "not ready" is reported as a failure. The
                     // timer has the menu as its context, so destroying the menu drops a waiting
                     // retry.
                     if (not_ready && attempt < kRegisterAttempts) {
                       QTimer::singleShot(kRegisterPatience * (1 << attempt), this,
                                          [this, attempt] { register_window(attempt + 1); });
                       return;
                     }
                     // An error of another kind comes here at once, without a retry.
                     failed_(fmt::format("the global menu bar refused the window: {}",
                                         error.message().toStdString()));
                   });
}

void GlobalMenu::set_menu(const popup_menu::PopupMenu& menu, std::uint64_t version) {
  std::uint32_t revision = 0;
  {
    // Covers the whole rebuild, so that a query sees either the old tree with its revision or the
    // new one, never a half-filled list. The signal goes out after the lock is released.
    const std::lock_guard lock(mutex_);
    nodes_.clear();
    // The root is an untitled submenu at index 0, which `add` then hangs the top-level entries on.
    nodes_.push_back({popup_menu::Entry{popup_menu::Submenu{}}, {}});
    add(menu, 0);
    version_ = version;
    revision = ++revision_;
  }
  auto updated = QDBusMessage::createSignal(path_, kMenuInterface, "LayoutUpdated");
  // The 0 is the root's id: the whole layout has changed, since a rebuild numbers every entry
  // afresh.
  updated << revision << 0;
  QDBusConnection::sessionBus().send(updated);
}

// Numbers entries depth first, an entry's id being its index in `nodes_`. A File menu with Open
// and Quit, followed by Edit, gives File 1, Open 2, Quit 3 and Edit 4; the root's children are
// then 1 and 4, File's 2 and 3.
void GlobalMenu::add(const popup_menu::PopupMenu& menu, std::int32_t parent) {
  for (const popup_menu::Entry& entry : menu.entries) {
    const auto id = static_cast<std::int32_t>(nodes_.size());
    // The parent is looked up by index each time, because `push_back` may move the nodes and leave
    // a kept reference dangling.
    nodes_[static_cast<std::size_t>(parent)].children.push_back(id);
    nodes_.push_back({entry, {}});
    if (const auto* submenu = std::get_if<popup_menu::Submenu>(&entry.value))
      add(submenu->menu, id);
  }
}

// `id` must be in range; callers check it with `known` or take it from a node's children.
QVariantMap GlobalMenu::properties(std::int32_t id) const {
  const popup_menu::Entry& entry = nodes_[static_cast<std::size_t>(id)].entry;
  QVariantMap map;
  if (std::holds_alternative<popup_menu::Separator>(entry.value)) {
    map["type"] = "separator";
  } else if (const auto* submenu = std::get_if<popup_menu::Submenu>(&entry.value)) {
    if (id != 0) map["label"] = label_of(submenu->title);
    map["children-display"] = "submenu";
  } else {
    const auto& item = std::get<popup_menu::PopupItem>(entry.value);
    map["label"] = label_of(item.title);
    map["enabled"] = item.enabled;
    if (item.checked) {
      map["toggle-type"] = "checkmark";
      map["toggle-state"] = 1;
    }
    if (item.shortcut) {
      QDBusArgument keys;
      // The protocol wants a list of chords, each a list of keys, so the one chord is wrapped in
      // an outer array: Ctrl+B becomes [["Control", "B"]].
      keys.beginArray(QMetaType::fromType<QStringList>());
      keys << shortcut_of(*item.shortcut);
      keys.endArray();
      map["shortcut"] = QVariant::fromValue(keys);
    }
  }
  return map;
}

// Depth 0 gives the entry alone, 1 adds its children, and so on. A depth of -1 gives the whole
// subtree: counting down from there never meets 0, and the recursion ends at entries without
// children.
QVariant GlobalMenu::layout(std::int32_t id, int depth) const {
  QDBusArgument node;
  node.beginStructure();
  node << id << properties(id);
  // The element type is named up front so that an entry without children still sends a correctly
  // typed empty array. Children travel as variants because a D-Bus structure cannot contain its
  // own type.
  node.beginArray(QMetaType::fromType<QDBusVariant>());
  if (depth != 0) {
    for (const std::int32_t child : nodes_[static_cast<std::size_t>(id)].children) {
      node << QDBusVariant(layout(child, depth - 1));
    }
  }
  node.endArray();
  node.endStructure();
  return QVariant::fromValue(node);
}

QString GlobalMenu::introspect(const QString&) const {
  // The signatures here have to agree with what `answer` and `set_menu` really send, such as
  // `(ia{sv}av)` for the node that `layout` builds.
  return QStringLiteral(
      "<interface name=\"com.canonical.dbusmenu\">"
      "<method name=\"GetLayout\"><arg type=\"i\" direction=\"in\"/><arg type=\"i\" "
      "direction=\"in\"/><arg type=\"as\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/>"
      "<arg type=\"(ia{sv}av)\" direction=\"out\"/></method>"
      "<method name=\"GetGroupProperties\"><arg type=\"ai\" direction=\"in\"/><arg type=\"as\" "
      "direction=\"in\"/><arg type=\"a(ia{sv})\" direction=\"out\"/></method>"
      "<method name=\"Event\"><arg type=\"i\" direction=\"in\"/><arg type=\"s\" "
      "direction=\"in\"/><arg type=\"v\" direction=\"in\"/><arg type=\"u\" "
      "direction=\"in\"/></method>"
      "<method name=\"AboutToShow\"><arg type=\"i\" direction=\"in\"/><arg type=\"b\" "
      "direction=\"out\"/></method>"
      "<signal name=\"LayoutUpdated\"><arg type=\"u\"/><arg type=\"i\"/></signal>"
      "<property name=\"Version\" type=\"u\" access=\"read\"/>"
      "<property name=\"Status\" type=\"s\" access=\"read\"/>"
      "</interface>");
}

bool GlobalMenu::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  // Returning false leaves a message for other interfaces to QtDBus.
  if (message.interface() != kMenuInterface && message.interface() != kProperties) return false;
  // Held until the reply is sent, so the revision and the layout in one answer belong together.
  const std::lock_guard lock(mutex_);
  if (message.member() == "Event") {
    const QList<QVariant> words = message.arguments();
    // An event with too few arguments is dropped, yet still gets its empty reply if the caller
    // wants one.
    if (words.size() >= 2) event(words[0].toInt(), words[1].toString());
    if (!message.isReplyRequired()) return true;
    connection.send(message.createReply());
    return true;
  }
  connection.send(answer(message));
  return true;
}

QDBusMessage GlobalMenu::answer(const QDBusMessage& message) const {
  const QString member = message.member();
  const QList<QVariant> words = message.arguments();
  // Ids come from the bus and may stem from a longer menu since replaced, so they are checked
  // before they index the nodes.
  const auto known = [&](std::int32_t id) {
    return id >= 0 && static_cast<std::size_t>(id) < nodes_.size();
  };
  if (message.interface() == kProperties) {
    if (member == "GetAll") return message.createReply(menu_properties());
    if (member == "Get" && words.size() == 2) {
      const QVariantMap all = menu_properties();
      if (all.contains(words[1].toString()))
        return message.createReply(QVariant::fromValue(QDBusVariant(all[words[1].toString()])));
    }
    return message.createErrorReply(QDBusError::InvalidArgs, "no such property");
  }
  if (member == "GetLayout" && words.size() == 3 && known(words[0].toInt())) {
    return message.createReply(
        QList<QVariant>{revision_, layout(words[0].toInt(), words[1].toInt())});
  }
  if (member == "GetGroupProperties" && !words.empty()) {
    QList<int> ids;
    // The list may arrive still marshalled or already converted to a list of ints; both are read.
    if (words[0].canConvert<QDBusArgument>()) {
      words[0].value<QDBusArgument>() >> ids;
    } else {
      ids = words[0].value<QList<int>>();
    }
    QList<ItemProperties> rows;
    for (const int id : ids) {
      // Unknown ids are left out, so the reply can have fewer rows than were asked for.
      if (known(id)) rows.push_back({id, properties(id)});
    }
    return message.createReply(QVariant::fromValue(rows));
  }
  // False says that the bar need not fetch the layout before opening the menu: `set_menu` has
  // already announced any change.
  if (member == "AboutToShow") return message.createReply(false);
  if (member == "AboutToShowGroup") {
    // The two empty lists are the menus that need an update and the ids that were not found.
    return message.createReply(
        QList<QVariant>{QVariant::fromValue(QList<int>{}), QVariant::fromValue(QList<int>{})});
  }
  return message.createErrorReply(QDBusError::UnknownMethod, "unknown menu method " + member);
}

// Takes only clicks on enabled items; the root, separators, submenus and unknown ids are ignored.
// The pick is queued with copies of what it needs, so it runs without the mutex, which `picked`
// may need for a `set_menu`, and does not touch this object, which may be gone by then.
void GlobalMenu::event(std::int32_t id, const QString& kind) {
  if (kind != "clicked" || id <= 0 || static_cast<std::size_t>(id) >= nodes_.size()) return;
  const auto* item =
      std::get_if<popup_menu::PopupItem>(&nodes_[static_cast<std::size_t>(id)].entry.value);
  if (!item || !item->enabled) return;
  // Calls from the bus may come on another thread; the pick belongs to the main one.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [picked = picked_, chosen = item->id, version = version_] { picked(chosen, version); },
      Qt::QueuedConnection);
}

}  // namespace weft::platform::qt
