// Starts the updater as the program does, on the manifest at argv[1] with its files under argv[2],
// then waits: SIGUSR1 makes it quit as the program quits, by returning from main.
#include <csignal>

#include "quillet_update/updater.h"

int main(int argc, char** argv) {
  namespace updater = quillet_update::updater;
  if (argc != 3) return 2;
  sigset_t quit;
  sigemptyset(&quit);
  sigaddset(&quit, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &quit, nullptr);
  const std::string files = argv[2];
  updater::Config config{.manifest_url = argv[1],
                         .bundle = files + "/apps/quillet",
                         .state_dir = files + "/state",
                         .download_dir = files + "/downloads",
                         .version = *quillet_update::decide::parse_version("0.1.0")};
  // Kept to the end of the process, as the program keeps it.
  updater::install_at_exit(updater::Updater::start(std::move(config), [](const auto&) {}));
  int signal = 0;
  sigwait(&quit, &signal);
  return 0;
}
