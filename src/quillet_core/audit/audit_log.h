// The record of everything agents have asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "quillet_core/audit/audit_entry.h"
#include "quillet_core/error.h"

namespace quillet_core::audit {

/// An append-only file of JSON lines, which processes sharing a store take turns to write. Once it
/// reaches `rotate_at` bytes it becomes `path` + ".1", replacing the one before, and a new file
/// starts, so the two hold at most about twice that. Copies share it, and any thread may use them.
class AuditLog {
 public:
  static constexpr std::size_t most_recent = 1024;
  static constexpr std::size_t default_rotation = 8 * 1024 * 1024;

  /// Creates the file if needed. A link, or a file of another user's, is refused.
  static Result<AuditLog> open(const std::string& path, std::size_t rotate_at = default_rotation);

  /// Room set aside for a record, and the file it was made in, which it keeps open. The log keeps
  /// that much room past its end for each room not yet used; the room goes back to it once its
  /// record is appended, or once the last copy is dropped unused. Copies share it; any thread may
  /// hold one.
  class Room {
   private:
    friend class AuditLog;
    struct Promise;
    std::shared_ptr<Promise> promise_;
  };

  /// Sets aside room on the disk for records of `size` bytes, or says why there is none.
  Result<Room> make_room(std::size_t size) const;

  /// A line that can't be written whole is taken back. With `room`, a record that the path no
  /// longer lets through still goes into the log: where the log was replaced by a link, the link
  /// gives way to a new log, which takes over the records of the one the room was made in and
  /// `tampered` says so; otherwise, a folder say, it goes into the file where its room was made,
  /// and the log's trouble says what became of the path.
  Result<> append(const AuditEntry& entry, const Room* room = nullptr) const;

  /// Up to `count` entries (`most_recent` at most), newest first, skipping lines that don't parse.
  /// It reads only the end of the log, going on into the rotated file if need be.
  Result<std::vector<AuditEntry>> recent(std::size_t count) const;

  /// Rises with every append through this handle or its copies, and whenever `trouble` changes.
  std::uint64_t generation() const;

  /// Why the last attempt to write the log failed, unless it has worked since.
  std::optional<std::string> trouble() const;
  /// What became of the log at the hands of someone else, once this handle has had to mend it.
  std::optional<std::string> tampered() const;

 private:
  struct File;
  explicit AuditLog(std::shared_ptr<File> file) : file_(std::move(file)) {}

  std::shared_ptr<File> file_;
};

}  // namespace quillet_core::audit
