#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillet_update/error.h"

namespace quillet_update::release {

struct ZipEntry {
  enum class Kind : std::uint8_t { Folder, File, Link };

  std::string path;
  Kind kind = Kind::File;
  /// A file's bytes, or a link's target.
  std::string content;
  bool executable = false;
};

/// Writes the entries, in order, as a zip file.
Result<void> write_zip(const std::string& zip, const std::vector<ZipEntry>& entries);

/// The entries of a folder and all below it, named from the folder's own name, in byte order.
/// Only folders and regular files; anything else fails.
Result<std::vector<ZipEntry>> folder_entries(const std::string& folder);

}  // namespace quillet_update::release
