#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A process that starts this one, as the updater does, names a folder in `WEFT_READY_DIR` and
// waits there for a receipt. A process that is killed leaves its receipt behind, so readers check
// that it is alive.
namespace weft::ready_signal {

inline constexpr const char* kFolderVariable = "WEFT_READY_DIR";

std::string receipt_name(std::string_view identifier, int process_id);

/// Milliseconds since the process started, as the kernel records it; none where it does not say.
std::optional<std::uint64_t> process_age_ms();

/// Writes the process's receipt at most once, and removes it when destroyed or at exit. Failures
/// go unreported: the reader sees no receipt. Made as the event loop starts.
class Receipt {
 public:
  /// Where `process_age` knows nothing, the receipt tells the time since it was made, by `now`
  /// (seconds).
  explicit Receipt(std::string identifier,
                   std::function<std::optional<std::uint64_t>()> process_age = process_age_ms,
                   std::function<double()> now = monotonic_now);
  Receipt(const Receipt&) = delete;
  Receipt& operator=(const Receipt&) = delete;
  ~Receipt();

  void ready();

 private:
  static double monotonic_now();

  std::string identifier_;
  std::function<std::optional<std::uint64_t>()> process_age_;
  std::function<double()> now_;
  double made_;
  bool tried_ = false;
};

}  // namespace weft::ready_signal
