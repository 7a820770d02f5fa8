// The settings that the guard holds an agent's statements to on PostgreSQL, kept for the session
// between lone reads: read-only by default, the search path that names were checked against, the
// guard's timeout and strings read as the standard has them. A lone read then sends none of its
// own. What the session held before is kept, to be put back before anything else uses it.
//
// The server tells the client of changes to only some of these, and a function of the
// developer's may change any of them for the session, so each lone read has `check` run behind
// it, in its transaction; what it shows decides whether the next lone read finds the session
// ready. Nothing here does I/O: the connection runs the statements named here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillet_core::db::postgres {

class AgentSettings {
 public:
  /// Shows the settings, in one row.
  static const std::string check;
  /// Sets the session up. Its one value is `set_up_value`'s; its row is what the session held
  /// before, then what it holds now.
  static const std::string set_up;
  /// Puts back what `own` holds, its values $1 on.
  static const std::string put_back;

  /// Whether the session holds the settings for a guard with this timeout.
  bool ready_for(std::uint32_t timeout_ms) const;
  /// The value that `set_up` takes for a guard's timeout; none keeps the session's own timeout.
  std::optional<std::string> set_up_value(std::uint32_t timeout_ms) const;
  /// Takes the row that `set_up` gave. False if it isn't such a row.
  bool set_up_ran(std::uint32_t timeout_ms, std::span<const std::string> row);
  /// What `check` showed behind a lone read, or none if it didn't run: anything other than what
  /// the set-up left has the session set up again before the next.
  void checked(const std::optional<std::vector<std::string>>& shown);

  /// What the session held before lone reads set it up, while it may differ from it.
  const std::optional<std::vector<std::string>>& own() const { return own_; }
  /// Whether a backslash escapes in strings as the session's own settings read them; none while
  /// the session holds them.
  std::optional<bool> own_backslash_escapes() const;
  /// The session holds its own settings again, or will be given up.
  void put_back_ran();

 private:
  struct Ready {
    std::uint32_t timeout_ms = 0;
    std::vector<std::string> settings;
  };

  std::optional<std::vector<std::string>> own_;
  std::optional<Ready> ready_;
};

}  // namespace quillet_core::db::postgres
