// The three records that cross process boundaries during an install: the plan the application
// hands the helper run, the outcome the helper leaves, and the ready receipt of a new version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillet_update/error.h"

namespace quillet_update::helper {

/// The most that a plan, an outcome or a receipt is read of: each is a few hundred bytes.
inline constexpr std::size_t kLargestRecord = 1 << 20;

struct Plan {
  std::string source;
  std::string live;
  std::string bundle_id;
  /// The executable's file name in the release folder's bin/.
  std::string exe;
  std::string version;
  std::string from_version;
  std::uint32_t wait_pid = 0;
  bool relaunch = false;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::string> requirement;
  std::string state_dir;
  std::optional<std::string> download_dir;
  std::uint64_t ready_timeout_secs = 30;
};

struct Outcome {
  std::string version;
  std::string from_version;
  bool ok = false;
  std::optional<std::string> error;
  bool reported = false;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

struct Receipt {
  std::uint32_t pid = 0;
  std::string bundle_id;
};

/// Pretty JSON, members in the order above. Fails for a path that isn't UTF-8.
Result<std::string> plan_json(const Plan& plan);
std::string outcome_json(const Outcome& outcome);

/// The whole text must be the one record; a member given twice fails, and so does a missing one.
Result<Plan> read_plan(std::string_view text);
Result<Outcome> read_outcome_text(std::string_view text);
Result<Receipt> read_receipt(std::string_view text);

/// last-install.json, replaced atomically; failures are ignored.
void write_outcome(const std::string& state_dir, const Outcome& outcome);
std::optional<Outcome> read_outcome(const std::string& state_dir);

}  // namespace quillet_update::helper
