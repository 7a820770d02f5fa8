// Replaces an installed release folder so that its path always holds one whole version: the new
// folder is staged beside the old one and the two entries are exchanged in one step, which the
// same exchange undoes. A lock file beside the folder serialises installs across processes.
#pragma once

#include <functional>
#include <string>

#include "base/files.h"
#include "quillet_update/error.h"

namespace quillet_update::install {

class Transaction {
 public:
  /// Makes the staging folder and takes the lock, waiting for another install to end.
  static Result<Transaction> begin(const std::string& bundle);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  /// Removes the staging folder unless it holds the previous version of a bundle that was
  /// published and not kept, whose place it then writes to standard error.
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
  base::UniqueFd lock_;
  bool existed_ = false;
  bool published_ = false;
  bool kept_ = false;
  bool moved_ = false;
};

/// Six random letters and digits, for the names of fresh folders.
std::string random_part();

/// Exchanges two paths in one step (renameat2 with RENAME_EXCHANGE).
Result<void> exchange(const std::string& a, const std::string& b);

}  // namespace quillet_update::install
