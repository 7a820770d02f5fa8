#pragma once

#include <string>
#include <string_view>

// A process that starts this one, as the updater does, names a folder in `WEFT_READY_DIR` and
// waits there for a receipt. A process that is killed leaves its receipt behind, so readers check
// that it is alive.
namespace weft::ready_signal {

inline constexpr const char* kFolderVariable = "WEFT_READY_DIR";

std::string receipt_name(std::string_view identifier, int process_id);

/// Writes the process's receipt at most once, and removes it when destroyed or at exit. Failures
/// go unreported: the reader sees no receipt.
class Receipt {
 public:
  explicit Receipt(std::string identifier) : identifier_(std::move(identifier)) {}
  Receipt(const Receipt&) = delete;
  Receipt& operator=(const Receipt&) = delete;
  ~Receipt();

  void ready();

 private:
  std::string identifier_;
  bool tried_ = false;
};

}  // namespace weft::ready_signal
