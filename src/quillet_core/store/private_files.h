// The store trusts only what its user alone can change: its folder and files must belong to the
// user and be writable by nobody else. What is merely readable by others is made private.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "base/files.h"
#include "quillet_core/error.h"

namespace quillet_core::store {

/// Larger than any list of connections or tokens a person keeps; it bounds what a read holds.
inline constexpr std::size_t kLargestStoreFile = 16 << 20;

/// Refuses a folder that another user owns or can write to, saying how to mend it, and takes
/// reading away from others where the user owns it.
Result<> check_private_folder(const std::string& dir);

/// A file of the store as it was read, with its descriptor held open.
struct PrivateFile {
  base::UniqueFd fd;
  struct stat status{};
  std::string text;
};

/// Reads one of the store's files: a regular file of the user's that no one else can write, and
/// at most `kLargestStoreFile` long. None when it doesn't exist.
Result<std::optional<PrivateFile>> read_private_file(const std::string& path);

}  // namespace quillet_core::store
