// What a verified manifest means for the running program: nothing, an update to install, one
// that must be downloaded by hand, or one that needs a newer system.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillet_update/error.h"
#include "quillet_update/format.h"

namespace quillet_update::decide {

/// A semantic version, ordered by precedence: build metadata is kept for its text but takes no
/// part in the order, so 1.0.0+zzz is neither newer nor older than 1.0.0.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;

  std::string text() const;
  friend std::weak_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

struct UpToDate {};
struct Update {};
struct ManualInstall {};
struct SystemTooOld {
  std::string needs;
};
using Decision = std::variant<UpToDate, Update, ManualInstall, SystemTooOld>;

/// "UpToDate", …, `SystemTooOld { needs: "14" }`, as the log writes it.
std::string debug_text(const Decision& decision);

/// Leading whitespace and "v"s are dropped; the rest must be strict semantic-version text.
Result<Version> parse_version(std::string_view text);
/// Up to three numbers, missing ones 0: "14" is 14.0.0.
std::optional<Version> loose(std::string_view text);

Result<Decision> decide(const format::Manifest& manifest, std::string_view product,
                        std::string_view channel, const Version& current,
                        const std::optional<std::string>& system);

}  // namespace quillet_update::decide
