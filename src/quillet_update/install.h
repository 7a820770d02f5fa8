// Replaces an installed release folder so that its path always holds one whole version: the new
// folder is staged beside the old one and the two entries are exchanged in one step, which the
// same exchange undoes. A lock file beside the folder serialises installs across processes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/files.h"
#include "quillet_update/error.h"

namespace quillet_update::install {

class InstallLock;

class Transaction {
 public:
  /// Takes the lock, waiting for another install to end, clears what killed installs left
  /// beside the folder, and makes the staging folder.
  static Result<Transaction> begin(const std::string& bundle);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  /// Removes the staging folder unless it holds the previous version of a bundle that was
  /// published and not kept, whose place it then writes to standard error; then removes the lock
  /// file unless it notes such a folder, and lets go of the lock.
  ~Transaction();

  /// The installed folder, below its canonical parent.
  const std::string& live() const { return live_; }
  /// Where the new version goes before `publish`, and where the old one is after it.
  const std::string& staging() const { return staging_; }

  Result<void> publish();
  Result<void> restore();
  /// Publishes and runs `first(false)`; keeps the new version when that succeeds, otherwise runs
  /// `cleanup`, restores, runs `first(true)` and answers the first error.
  Result<void> replace(const std::function<Result<void>(bool rolled_back)>& first,
                       const std::function<Result<void>()>& cleanup);
  void keep() { kept_ = true; }

 private:
  Transaction() = default;

  std::string live_;
  std::string staging_;
  std::unique_ptr<InstallLock> lock_;
  bool existed_ = false;
  bool published_ = false;
  bool kept_ = false;
  bool moved_ = false;
};

/// Clears what an install killed before its end left beside the release folder (its staging
/// folder and lock file), unless an install holds the lock: then nothing is touched or waited for.
void clear_leftovers(const std::string& bundle);

/// Six random letters and digits, for the names of fresh folders.
std::string random_part();

/// Exchanges two paths in one step (renameat2 with RENAME_EXCHANGE).
Result<void> exchange(const std::string& a, const std::string& b);

}  // namespace quillet_update::install
