#include "scratch_database/private_keyring.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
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

namespace {

/// The process that holds the prompter's name on the bus now, if one does.
std::optional<pid_t> prompter_on_the_bus() {
  FILE* const reply = popen(
      "dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
      "org.freedesktop.DBus.GetConnectionUnixProcessID "
      "string:org.gnome.keyring.SystemPrompter 2>/dev/null",
      "r");
  if (!reply) return std::nullopt;
  std::string text;
  std::array<char, 256> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), reply)) text += chunk.data();
  const bool answered = pclose(reply) == 0;
  const std::size_t at = text.find("uint32 ");
  if (!answered || at == std::string::npos) return std::nullopt;
  return static_cast<pid_t>(std::stol(text.substr(at + 7)));
}

}  // namespace

Prompter::Prompter() : pid_(fork()) {
  if (pid_ == 0) {
    execl("/usr/libexec/gcr-prompter", "gcr-prompter", nullptr);
    _exit(127);
  }
  // Until it has taken its name on the bus, the keyring would find no prompter. The bus lets a
  // killed one's name go only once it notices, so the name may still be an earlier prompter's.
  while (prompter_on_the_bus() != pid_) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      std::fputs("the keyring's prompter ended before it took its name on the bus\n", stderr);
      std::abort();
    }
    std::this_thread::yield();
  }
}

Prompter::~Prompter() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // The next prompter takes the name only once the bus has let this one's go.
  while (prompter_on_the_bus()) std::this_thread::yield();
}

}  // namespace test
