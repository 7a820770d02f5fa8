/*
 * Finds out before Qt starts whether a display accepts a connection, trying X first and then
 * Wayland, and names the matching Qt plug-in. The X connection that proved it stays parked in a
 * function static until `release_display_probe` takes it out. The rest shapes how the process
 * speaks and ends: a message handler prints Qt's critical and fatal messages, and an eventfd
 * carries SIGINT and SIGTERM from the signal handler to a notifier in Qt's loop.
 */
#include "weft/platform/qt/session.h"

#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <xcb/xcb.h>

#include "base/files.h"
#include "base/folders.h"

namespace weft::platform::qt {
namespace {

/// The connection that found the X server answering, held until Qt has made its own: a server
/// with no other client resets when its last one leaves, and the next connection meets the reset.
xcb_connection_t*& held_probe() {
  static xcb_connection_t* held = nullptr;
  return held;
}

bool x11_answers() {
  if (!base::environment_variable("DISPLAY")) return false;
  if (held_probe()) return true;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    // xcb_connect returns an object even when it fails, and that must be freed too.
    xcb_disconnect(connection);
    return false;
  }
  held_probe() = connection;
  return true;
}

bool wayland_answers() {
  // The variable stands for a connection already opened and handed down, so there is no path to
  // try.
  if (base::environment_variable("WAYLAND_SOCKET")) return true;
  std::string path = base::environment_variable("WAYLAND_DISPLAY").value_or("wayland-0");
  if (!path.starts_with('/')) {
    path = base::environment_variable("XDG_RUNTIME_DIR").value_or("") + '/' + path;
  }
  sockaddr_un address{.sun_family = AF_UNIX};
  // The copy writes no terminator, so a byte of the zeroed array must stay free for it.
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const base::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

void print_qt_message(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  fmt::print(stderr, "weft: {}\n", message.simplified().toStdString());
  if (type == QtFatalMsg) std::_Exit(EXIT_FAILURE);
}

/// Never closed: a handler may still be running on another thread.
int signal_fd() {
  static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

void note_signal(int) {
  // The handler can interrupt code that is about to read errno, so the write must not leave its
  // own there.
  const int saved = errno;
  eventfd_write(signal_fd(), 1);
  errno = saved;
}

void handle_quit_signals(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  // The reset is per signal: after one SIGINT, the next SIGINT meets the default action.
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
  for (const int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

}  // namespace

bool on_wayland() {
  return QGuiApplication::platformName().startsWith("wayland");
}

bool has_session_bus() {
  const auto runtime_folder = base::environment_variable("XDG_RUNTIME_DIR");
  return base::environment_variable("DBUS_SESSION_BUS_ADDRESS") ||
         (runtime_folder && QFile::exists(QString::fromStdString(*runtime_folder + "/bus")));
}

std::optional<const char*> reachable_display() {
  if (x11_answers()) return "xcb";
  if (wayland_answers()) return "wayland";
  return std::nullopt;
}

void release_display_probe() {
  if (xcb_connection_t* connection = std::exchange(held_probe(), nullptr))
    xcb_disconnect(connection);
}

void tame_qt_messages() {
  if (!base::environment_variable("QT_LOGGING_RULES")) qInstallMessageHandler(print_qt_message);
}

QuitSignals::QuitSignals(std::function<void()> quit)
    : notifier_(signal_fd(), QSocketNotifier::Read) {
  QObject::connect(&notifier_, &QSocketNotifier::activated, [quit = std::move(quit)] {
    // Reading sets the counter back to zero, so signals that pile up before the loop runs make one
    // call of `quit`.
    eventfd_t count = 0;
    if (eventfd_read(signal_fd(), &count) == 0) quit();
  });
  // Comes last, since the descriptor was created for the notifier above and the handler then only
  // reads the static.
  handle_quit_signals(note_signal);
}

QuitSignals::~QuitSignals() {
  handle_quit_signals(SIG_DFL);
}

}  // namespace weft::platform::qt
