#include "weft/services/ready_receipt.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "base/files.h"
#include "base/folders.h"
#include "base/number.h"
#include "base/utf8.h"

namespace weft::ready_signal {
namespace {

constexpr std::string_view kFrameworkVersion = "0.0.1";

/// Owned by whoever exchanges it out, so that any thread may call `exit` at any time.
std::atomic<std::string*> written_path = nullptr;

void remove_receipt() {
  const std::unique_ptr<std::string> path(written_path.exchange(nullptr));
  if (path) unlink(path->c_str());
}

}  // namespace

std::optional<std::uint64_t> process_age_ms() {
  // The start time is the 20th field after the program's name, which may itself hold anything.
  constexpr int kFieldsBeforeStart = 19;
  const std::string stat = base::read_file("/proc/self/stat").value_or("");
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string skipped;
  for (int count = 0; count < kFieldsBeforeStart; ++count) fields >> skipped;
  double start_ticks = 0;
  timespec now{};
  if (!(fields >> start_ticks) || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;

  const double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 -
                         start_ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  return base::saturate_cast<std::uint64_t>(seconds * 1000);
}

std::string receipt_name(std::string_view identifier, int process_id) {
  std::string name(identifier);
  std::ranges::replace_if(name, [](char c) { return c == '/' || c == '\\'; }, '_');
  return name + '.' + std::to_string(process_id);
}

Receipt::Receipt(std::string identifier, std::function<std::optional<std::uint64_t>()> process_age,
                 std::function<double()> now)
    : identifier_(std::move(identifier)),
      process_age_(std::move(process_age)),
      now_(std::move(now)),
      made_(now_()) {}

double Receipt::monotonic_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Receipt::~Receipt() {
  remove_receipt();
}

void Receipt::ready() {
  if (std::exchange(tried_, true)) return;
  const auto folder = base::environment_variable(kFolderVariable);
  if (!folder || !base::create_private_folders(*folder)) return;

  const std::uint64_t ready_ms = process_age_().value_or(
      base::saturate_cast<std::uint64_t>(std::max(now_() - made_, 0.0) * 1000));
  const nlohmann::ordered_json receipt = {{"pid", getpid()},
                                          {"bundle_id", base::utf8::repair(identifier_)},
                                          {"ready_ms", ready_ms},
                                          {"weft", kFrameworkVersion}};
  const std::string path = *folder + '/' + receipt_name(identifier_, getpid());
  if (!base::write_atomic(path, receipt.dump() + '\n')) return;
  delete written_path.exchange(new std::string(path));
  std::atexit(remove_receipt);
}

}  // namespace weft::ready_signal
