// The helper run: the program started again with "--quillet-apply-update" and a plan, after the
// application has decided to install. It waits for the application to quit, stages and checks
// the new release folder, swaps it in, and, when asked, starts it and waits until it is ready,
// swapping the old one back when it isn't.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "quillet_update/error.h"
#include "quillet_update/format.h"
#include "quillet_update/records.h"

namespace quillet_update::helper {

inline constexpr std::string_view kOption = "--quillet-apply-update";

/// When the first argument after the program's name is the option, runs the helper and answers
/// its exit code: 0 installed, 1 failed, 2 no readable plan. Otherwise none.
std::optional<int> run_from_args(int argc, const char* const* argv,
                                 std::span<const format::PublicKey> keys);
std::optional<int> run_from_args(int argc, const char* const* argv);

/// For the program's start, before anything else: while an install replaces the release folder
/// that holds this executable, waits for it (at most three minutes), so that no instance runs from
/// a folder that is swapped away and deleted, then starts the program again from its place, which
/// may hold the new version by then. The instances that the helper itself starts don't wait.
/// With no install under way, clears what a killed one left beside the folder.
void wait_for_install(char** argv);

/// Carries the plan out. The outcome is written here only when the first launch writes it.
Result<void> apply(const Plan& plan, std::span<const format::PublicKey> keys);

/// Starts `app`'s executable in a session of its own, with standard input and output on the
/// null device, in this environment but WEFT_READY_DIR, with `env` added, and with the ready
/// folder when one is given; it is marked as started by the install, which it mustn't wait for.
/// Answers its pid; the caller reaps it.
Result<pid_t> open(const std::string& app, const std::string& exe,
                   const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env,
                   const std::optional<std::string>& ready_dir);

/// The pid of a live instance of `exe` that left its receipt in the folder.
std::optional<pid_t> ready_pid(const std::string& ready_dir, const std::string& bundle_id,
                               const std::string& exe);

/// The processes running `exe`, helper runs excepted.
std::vector<pid_t> running(const std::string& exe);

/// Copies a release folder: folders and regular files with their executable bits, nothing
/// else; then flushes the file system it is on.
Result<void> copy_folder(const std::string& from, const std::string& to);

}  // namespace quillet_update::helper
