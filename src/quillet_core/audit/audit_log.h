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

/// An append-only file of JSON lines. Copies share it, and any thread may use them.
class AuditLog {
 public:
  static constexpr std::size_t most_recent = 1024;

  /// Creates the file if needed.
  static Result<AuditLog> open(const std::string& path);

  Result<> append(const AuditEntry& entry) const;

  /// Up to `count` entries (`most_recent` at most), newest first, skipping lines that don't parse.
  /// It reads only the end of the file.
  Result<std::vector<AuditEntry>> recent(std::size_t count) const;

  /// Rises with every append through this handle or its copies.
  std::uint64_t generation() const;

 private:
  struct File;
  explicit AuditLog(std::shared_ptr<File> file) : file_(std::move(file)) {}

  std::shared_ptr<File> file_;
};

}  // namespace quillet_core::audit
