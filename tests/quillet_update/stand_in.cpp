// Takes the place of the program in a release folder that the helper run starts. It waits for an
// install under way as the program does, then appends to $QUILLET_STAND_IN_RECORD one line: its
// executable, its descriptors, whether it was given a ready folder, and
// the outcome it found in $QUILLET_STAND_IN_STATE. Then, by $QUILLET_STAND_IN_MODE: "ready"
// leaves its ready receipt, "stubborn" ignores SIGTERM, and anything else stays silent.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "base/files.h"
#include "base/folders.h"
#include "quillet_update/helper.h"

int main(int, char** argv) {
  namespace fs = std::filesystem;
  // As the program does, before anything else.
  quillet_update::helper::wait_for_install(argv);
  const std::string mode = base::environment_variable("QUILLET_STAND_IN_MODE").value_or("");
  if (mode == "stubborn") std::signal(SIGTERM, SIG_IGN);
  std::string descriptors;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
    descriptors += entry.path().filename().string() + ' ';
  const auto ready = base::environment_variable("WEFT_READY_DIR");
  const auto state = base::environment_variable("QUILLET_STAND_IN_STATE").value_or("/nonexistent");
  auto outcome = base::read_file(state + "/last-install.json").value_or("{}");
  std::error_code ignored;
  nlohmann::json line = {{"pid", getpid()},
                         {"exe", fs::read_symlink("/proc/self/exe", ignored).string()},
                         {"fds", descriptors},
                         {"ready_dir", ready.has_value()},
                         {"outcome", nlohmann::json::parse(outcome, nullptr, false)},
                         {"display", std::getenv("DISPLAY") != nullptr}};
  if (const auto record = base::environment_variable("QUILLET_STAND_IN_RECORD")) {
    const auto file = base::open_file(*record, O_WRONLY | O_APPEND | O_CREAT);
    if (file) (void)base::write_all(file->get(), line.dump() + '\n');
  }
  if (mode == "ready" && ready) {
    const nlohmann::json receipt = {{"pid", getpid()}, {"bundle_id", "quillet"}};
    (void)base::write_atomic(*ready + "/quillet." + std::to_string(getpid()), receipt.dump());
  }
  for (;;) pause();
}
