// Global hot keys bound through the desktop portal, in a session of ours whose shortcuts the
// portal binds all together.

#include "weft/platform/qt/portal_hot_keys.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QTimer>
#include <array>
#include <cctype>
#include <map>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "weft/platform/qt/dbus_signals.h"
#include "weft/platform/qt/portal_request.h"

namespace weft::platform::qt {
namespace {

using shortcuts::Shortcut;
using shortcuts::ShortcutError;

using portal::kPath;
using portal::kService;
using Outcome = portal::Response::Outcome;

constexpr auto kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr auto kSession = "org.freedesktop.portal.Session";
/// How long to wait for the portal to say whether it has the interface at all.
constexpr int kAskMs = 2000;

/// A shortcut as the portal is told of it: an id and its description and preferred trigger.
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};

// Writes the struct as a D-Bus structure of a string and a string-to-variant map, signature
// `(sa{sv})`. The order of the two fields is part of the wire format.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

// Reads the fields in the order in which `operator<<` writes them; registering the type with Qt's
// D-Bus needs both operators.
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

}  // namespace
}  // namespace weft::platform::qt

// The macro specialises a template of Qt's at global scope, so both namespaces are closed before
// it and opened again after it.
Q_DECLARE_METATYPE(weft::platform::qt::PortalShortcut)

namespace weft::platform::qt {
namespace {

std::unexpected<ShortcutError> failure(ShortcutError::Kind kind, std::string detail = {}) {
  return std::unexpected(ShortcutError{kind, std::move(detail)});
}

QString shortcut_id(HotKeyId id) {
  return QString::fromStdString(fmt::format("weft-{}", id));
}

// Undoes `shortcut_id`: "weft-7" gives 7. An id without the prefix leaves `read` false, and
// "weft-", "weft-x" and "weft-0" give none too.
std::optional<HotKeyId> hot_key_of(const QString& shortcut) {
  bool read = false;
  const uint id = shortcut.startsWith("weft-") ? shortcut.mid(5).toUInt(&read) : 0;
  return read && id != 0 ? std::optional<HotKeyId>(id) : std::nullopt;
}

// `add` and `remove` change `chords_` and start a timer; `bind` then closes the old session and
// asks for a new one that holds the whole set. Replies come later, so each round has a generation
// number, and a reply from an earlier round is dropped.
class PortalHotKeys final : public HotKeys {
 public:
  PortalHotKeys(QDBusConnection bus, std::function<void(HotKeyId)> pressed)
      : bus_(std::move(bus)),
        pressed_(std::move(pressed)),
        activations_([this](const QDBusMessage& message) { activated(message); }) {
    // Listened for once, for the object's whole life and whatever the session; `activated` sorts
    // out the signals of other sessions by path.
    activations_.listen(bus_, kService, kPath, kInterface, "Activated");
    bind_soon_.setSingleShot(true);
    // An interval of zero fires when control is back in the loop, and starting a running timer
    // only restarts it. Three calls of `add` in one handler thus make one session with three
    // shortcuts.
    bind_soon_.setInterval(0);
    QObject::connect(&bind_soon_, &QTimer::timeout, [this] { bind(); });
  }
  ~PortalHotKeys() override { close_session(); }

  std::expected<void, ShortcutError> add(HotKeyId id, const Shortcut& chord) override {
    // The map is keyed by id, so a chord is looked for one by one. Adding a chord again is refused
    // even under the id that holds it.
    for (const auto& [held, bound] : chords_) {
      if (bound == chord) return failure(ShortcutError::Kind::AlreadyRegistered);
    }
    // Checked here because the binding comes later, when there is no caller left to tell. Every
    // chord in `chords_` therefore has a trigger.
    if (!portal_trigger(chord)) {
      return failure(ShortcutError::Kind::InvalidAccelerator, chord.to_string());
    }
    // An id that is already held takes the new chord in place of its old one.
    chords_.insert_or_assign(id, chord);
    bind_soon_.start();
    return {};
  }

  std::expected<void, ShortcutError> remove(HotKeyId id) override {
    if (chords_.erase(id) == 0) return failure(ShortcutError::Kind::UnknownRegistration);
    bind_soon_.start();
    return {};
  }

 private:
  /// The portal binds a session's shortcuts once, so a new set takes a new session.
  void bind() {
    // Comes before the test for an empty set, so that removing the last hot key also closes the
    // session.
    close_session();
    if (chords_.empty()) return;
    // Taken after `close_session`, which raises the counter itself; a number taken before it would
    // be out of date, and the reply would be thrown away.
    const std::uint64_t generation = ++generation_;
    call("CreateSession", {}, {{"session_handle_token", next_token()}},
         [this, generation](const portal::Response& response) {
           // Another `bind` or `close_session` came in between, and the session in this reply is
           // not the one wanted now.
           if (generation != generation_) return;
           if (response.outcome != Outcome::Done) return refused("made no session for them");
           // The handle is accepted as an object path or as a plain string; `session_` holds the
           // path's text either way.
           const QVariant handle = response.results.value("session_handle");
           session_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                           : handle.toString();
           bind_shortcuts(generation);
         });
  }

  void bind_shortcuts(std::uint64_t generation) {
    QList<PortalShortcut> shortcuts;
    for (const auto& [id, chord] : chords_) {
      shortcuts.push_back(
          {shortcut_id(id),
           {{"description", QString::fromStdString(chord.label())},
            {"preferred_trigger", QString::fromStdString(portal_trigger(chord).value_or(""))}}});
    }
    // `Request` appends the options after these arguments. When the portal answers `Done`, its
    // results are not looked at, so a chord it left out or gave another trigger goes unreported.
    call(
        "BindShortcuts",
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()},
        {}, [this, generation](const portal::Response& response) {
          if (generation == generation_ && response.outcome != Outcome::Done) {
            refused("did not bind them");
          }
        });
  }

  /// Calls `method`, and hands `answered` the response of its request.
  void call(const char* method, const QVariantList& arguments, const QVariantMap& options,
            std::function<void(const portal::Response&)> answered) {
    // The request being answered may be the one that asked for this call; it goes soon.
    request_ = std::make_unique<portal::Request>(bus_, kInterface, method, arguments, options,
                                                 std::move(answered));
  }

  void activated(const QDBusMessage& message) {
    const QVariantList values = message.arguments();
    // The first two arguments are the session's path and the shortcut's id; later ones are
    // ignored. While no session is open, no signal counts.
    if (values.size() < 2 || session_.isEmpty()) return;
    if (qdbus_cast<QDBusObjectPath>(values[0]).path() != session_) return;
    const std::optional<HotKeyId> id = hot_key_of(values[1].toString());
    // A hot key just removed may still be bound until the timer runs `bind`, so the id must also
    // be in `chords_`.
    if (id && chords_.contains(*id)) pressed_(*id);
  }

  // The chords stay in `chords_`, so the next `add` or `remove` tries to bind them all again.
  void refused(std::string_view what) const {
    fmt::print(stderr, "weft: the desktop's shortcuts portal {}: global shortcuts stay unbound\n",
               what);
  }

  void close_session() {
    // Raised even where no session is open yet, since a `CreateSession` may be on its way.
    // Dropping the request then closes it at the portal if it has no answer.
    ++generation_;
    request_.reset();
    if (session_.isEmpty()) return;
    // Sent without waiting for a reply, so the destructor does not block on the portal.
    bus_.asyncCall(QDBusMessage::createMethodCall(kService, session_, kSession, "Close"));
    session_.clear();
  }

  QString next_token() { return QString("weft%1").arg(++tokens_); }

  QDBusConnection bus_;
  std::function<void(HotKeyId)> pressed_;
  DBusSignals activations_;
  std::unique_ptr<portal::Request> request_;
  QTimer bind_soon_;
  std::map<HotKeyId, Shortcut> chords_;
  QString session_;
  std::uint64_t generation_ = 0;
  std::uint64_t tokens_ = 0;
};

}  // namespace

// Super and shift with "k" give "CTRL+SHIFT+k"; ctrl with "f5" gives "LOGO+F5".
std::optional<std::string> portal_trigger(const Shortcut& chord) {
  constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"escape", "Escape"},
      {"enter", "Return"},
      {"space", "space"},
      {"tab", "Tab"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"up", "Up"},
      {"down", "Down"},
      {"minus", "minus"},
      {"equal", "equal"},
      {"bracketleft", "bracketleft"},
      {"bracketright", "bracketright"},
      {"backslash", "backslash"},
      {"semicolon", "semicolon"},
      {"quote", "apostrophe"},
      {"backquote", "grave"},
      {"comma", "comma"},
      {"period", "period"},
      {"slash", "slash"},
  };
  const std::string key = chord.key_name();
  std::string name;
  // The cast matters: `std::isalnum` is undefined for a negative `char`, which a byte above 127
  // can be.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    name = key;
  } else if (key.size() >= 2 && key[0] == 'f' && std::isdigit(static_cast<unsigned char>(key[1]))) {
    // "f5" becomes "F5". The letter "f" alone has size 1 and was taken by the branch above.
    name = "F" + key.substr(1);
  } else {
    for (const auto& [ours, theirs] : kNames) {
      if (key == ours) name = theirs;
    }
  }
  if (name.empty()) return std::nullopt;
  // The command role is on Ctrl, and the secondary control role on Super.
  std::string trigger;
  const std::uint8_t bits = chord.modifiers();
  if (bits & Shortcut::super) trigger += "CTRL+";
  if (bits & Shortcut::alt) trigger += "ALT+";
  if (bits & Shortcut::shift) trigger += "SHIFT+";
  if (bits & Shortcut::ctrl) trigger += "LOGO+";
  return trigger + name;
}

std::expected<std::unique_ptr<HotKeys>, ShortcutError> portal_hot_keys(
    QDBusConnection bus, std::function<void(HotKeyId)> pressed) {
  // Both the struct and its list must be registered before `bind_shortcuts` marshals them.
  qDBusRegisterMetaType<PortalShortcut>();
  qDBusRegisterMetaType<QList<PortalShortcut>>();
  // Blocks the caller until the portal answers, for two seconds at most.
  if (!portal::offers(bus, kInterface, kAskMs)) return failure(ShortcutError::Kind::Unsupported);
  return std::make_unique<PortalHotKeys>(std::move(bus), std::move(pressed));
}

}  // namespace weft::platform::qt
