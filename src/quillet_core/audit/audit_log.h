// The record of everything agents have asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillet_core/error.h"
#include "quillet_core/store/records.h"

namespace quillet_core::audit {

struct AuditOutcome {
  enum class Kind : std::uint8_t {
    Allowed,   ///< Done without asking.
    Approved,  ///< Done after the developer agreed.
    Rejected,  ///< Not done: the developer said no, or never answered.
    Denied,    ///< Not done: the rules forbid it.
    Failed,
  };

  Kind kind = Kind::Allowed;
  /// Why it wasn't done.
  std::string detail = {};

  bool has_detail() const { return kind >= Kind::Rejected; }

  bool operator==(const AuditOutcome&) const = default;
};

std::string_view stored_name(AuditOutcome::Kind kind);

struct AuditEntry {
  base::Uuid id;
  base::UtcTime at;
  std::string agent;
  std::optional<store::ConnectionId> connection;
  std::optional<std::string> connection_name;
  std::string tool;
  std::optional<std::string> sql;
  AuditOutcome outcome;
  std::optional<std::uint64_t> rows;
  std::uint64_t elapsed_ms = 0;

  bool operator==(const AuditEntry&) const = default;
};

/// An append-only file of JSON lines, which processes sharing a store take turns to write. Once it
/// reaches `rotate_at` bytes it becomes `path` + ".1", replacing the one before, and a new file
/// starts, so the two hold at most about twice that. Copies share it, and any thread may use them.
class AuditLog {
 public:
  static constexpr std::size_t most_recent = 1024;
  static constexpr std::size_t default_rotation = 8 * 1024 * 1024;

  /// Creates the file if needed. A link, or a file of another user's, is refused.
  static Result<AuditLog> open(const std::string& path, std::size_t rotate_at = default_rotation);

  /// Sets aside room on the disk for records of `size` bytes, or says why there is none.
  Result<> make_room(std::size_t size) const;

  /// A line that can't be written whole is taken back.
  Result<> append(const AuditEntry& entry) const;

  /// Up to `count` entries (`most_recent` at most), newest first, skipping lines that don't parse.
  /// It reads only the end of the log, going on into the rotated file if need be.
  Result<std::vector<AuditEntry>> recent(std::size_t count) const;

  /// Rises with every append through this handle or its copies, and whenever `trouble` changes.
  std::uint64_t generation() const;

  /// Why the last attempt to write the log failed, unless it has worked since.
  std::optional<std::string> trouble() const;

 private:
  struct File;
  explicit AuditLog(std::shared_ptr<File> file) : file_(std::move(file)) {}

  std::shared_ptr<File> file_;
};

}  // namespace quillet_core::audit
