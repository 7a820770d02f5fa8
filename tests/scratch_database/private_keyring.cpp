#include "scratch_database/private_keyring.h"

#include <cstdlib>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

PrivateServer& private_keyring() {
  static PrivateServer* const server = [] {
    auto* started = new PrivateServer("keyring");
    setenv("DBUS_SESSION_BUS_ADDRESS", started->address().c_str(), 1);
    return started;
  }();
  return *server;
}

Prompter::Prompter() : pid_(fork()) {
  if (pid_ == 0) {
    execl("/usr/libexec/gcr-prompter", "gcr-prompter", nullptr);
    _exit(127);
  }
  // Until it has taken its name on the bus, the keyring would find no prompter.
  while (std::system("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                     "org.freedesktop.DBus.GetNameOwner "
                     "string:org.gnome.keyring.SystemPrompter >/dev/null 2>&1") != 0) {
    std::this_thread::yield();
  }
}

Prompter::~Prompter() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace test
