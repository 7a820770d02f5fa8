#include <cstdlib>

#include <gmock/gmock.h>
#include <unistd.h>

#include "support/environment.h"

// GLib and the software GPU driver lock with bare futexes, which ThreadSanitizer can't see. The
// driver is not instrumented: of it, the checker sees only its locks and C library calls, which
// without those futexes read as races among the driver's own threads.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libvulkan_lvp.so\n"
         "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n"
         "called_from_lib:libgio-2.0.so\n"
         "called_from_lib:libsecret-1.so\n";
}

int main(int argc, char** argv) {
  // Started by hand, a test still must not reach the user's store, keyring or display.
  if (!std::getenv("QUILLET_TEST_SERVICES")) {
    std::string service = test::source_path("tests/services/service");
    std::vector<const char*> command{service.c_str(), "with", "--"};
    command.insert(command.end(), argv, argv + argc + 1);
    execv(command[0], const_cast<char**>(command.data()));
    return EXIT_FAILURE;
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
