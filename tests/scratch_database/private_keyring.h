// A gnome-keyring of the test program's own, on a bus of its own, which a test may stop, lock and
// restart, and the keyring's own prompter, which leaves its unlock prompt up on the display.
#pragma once

#include <sys/types.h>

#include "scratch_database/private_server.h"

namespace test {

/// One for the whole program, since a process finds its session bus once: the first call starts it
/// and points the process's bus at it.
PrivateServer& private_keyring();

/// While it lives, the keyring's unlock prompts come up on the display and stay there.
class Prompter {
 public:
  Prompter();
  ~Prompter();
  Prompter(const Prompter&) = delete;
  Prompter& operator=(const Prompter&) = delete;

 private:
  pid_t pid_;
};

}  // namespace test
