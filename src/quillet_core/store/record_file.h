#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "quillet_core/error.h"

namespace quillet_core::store {

/// A list as it was at one moment; later changes don't touch it.
template <class Record>
using Snapshot = std::shared_ptr<const std::vector<Record>>;

/// A JSON array of records that other threads and processes change too. The disk is the only truth:
/// memory is a cache that each read checks with one `stat`.
template <class Record>
class RecordFile {
 public:
  explicit RecordFile(std::string path)
      : path_(std::move(path)), folder_(path_.substr(0, path_.rfind('/'))) {}

  /// A missing file is an empty list; one that doesn't parse, or that someone else could have
  /// written (`read_private_file`), is an error.
  Result<Snapshot<Record>> read();
  /// What `read` gives when the cache is current, unless another thread holds the cache at that
  /// moment, as one does while it loads the file: one `stat`, and never a wait. None otherwise.
  std::optional<Snapshot<Record>> read_if_current();
  /// The list as this process last read or saved it, without looking at the file unless nothing
  /// is cached: every change that a read or update here found or made before the call counts.
  Result<Snapshot<Record>> read_known();
  /// Whether `snapshot` is still what the cache holds: no read in this process has found a newer
  /// version since it was taken, and no update has replaced it. Looks at no file, so another
  /// process's change counts only once a read here has found it.
  bool is_cached(const Snapshot<Record>& snapshot);

  /// Applies `change` to the current list and replaces the file, all under a lock that excludes
  /// other writers. Nothing is written if reading or `change` fails.
  Result<> update(const std::function<Result<>(std::vector<Record>&)>& change);

  /// Drops the cache.
  void forget();

 private:
  /// Inode, size and change time.
  using Version = std::array<std::int64_t, 4>;

  Result<Snapshot<Record>> load();

  const std::string path_;
  const std::string folder_;
  std::mutex mutex_;
  Snapshot<Record> cached_;
  Version cached_version_{};
  /// Held open so that no replacement can reuse the inode and pass for the cached version.
  base::UniqueFd cached_file_;
};

}  // namespace quillet_core::store
