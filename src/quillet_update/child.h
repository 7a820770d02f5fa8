// Child processes. Each sees only descriptors 0-2 of ours, whatever else this process has open
// without close-on-exec, and starts with no signal blocked or ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "quillet_update/error.h"

namespace quillet_update::child {

struct Spawn {
  std::vector<std::string> argv;
  /// "NAME=value" each; none for this process's environment.
  std::optional<std::vector<std::string>> env;
  /// Become standard output and error; -1 for the null device. Standard input is always that.
  int out = -1;
  int err = -1;
  bool new_session = false;
  bool new_group = false;
  /// The kernel kills the child when the thread that started it ends, as every thread does when
  /// this process ends, by a crash too. For helpers of one call; never with a new session or
  /// group, which are for children that outlive this process.
  bool ends_with_parent = false;
};

/// Starts the program; the caller reaps it. Fails with the `errno` of starting it.
std::expected<pid_t, int> spawn(const Spawn& spawn);

struct Finished {
  /// As `waitpid` gives it.
  int status = 0;
  std::string out;
  std::string err;
  /// Standard output passed its limit; the child was killed once it had.
  bool too_large = false;
  std::uint64_t out_bytes = 0;

  bool succeeded() const;
};

/// Runs a program to its end (or this thread's), reading its standard output into memory (or into
/// `out_file` when that is given) up to `max_out` bytes and one more, then stopping it.
std::expected<Finished, int> run(const std::vector<std::string>& argv,
                                 std::uint64_t max_out = 16 << 20, int out_file = -1);

/// The environment as "NAME=value" texts.
std::vector<std::string> environment();

}  // namespace quillet_update::child
