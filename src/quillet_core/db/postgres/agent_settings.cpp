/*
 * Tracks what four session settings were and what they were last set to, leaving the connection to
 * run the SQL. A set-up's row goes to `set_up_ran`, and the check behind each read goes to
 * `checked`, which may clear `ready_` but leaves `own_` for the later put-back.
 */
#include "quillet_core/db/postgres/agent_settings.h"

#include "base/number.h"

namespace quillet_core::db::postgres {
namespace {

/// In the order of `check`, which `own_` and `Ready::settings` keep.
constexpr std::size_t kSettings = 4;
// Places counted from zero, the same in both halves of the row that `set_up` gives.
constexpr std::size_t kTimeout = 1;
constexpr std::size_t kStrings = 3;

}  // namespace

const std::string AgentSettings::check =
    "SELECT current_setting('search_path'), current_setting('statement_timeout'), "
    "current_setting('default_transaction_read_only'), "
    "current_setting('standard_conforming_strings')";

// The inner query runs first, so that its row is the session's settings before they change.
const std::string AgentSettings::set_up = R"(
    SELECT own.*, set_config('search_path', 'public, pg_temp', false),
           set_config('statement_timeout', coalesce($1, own.timeout), false),
           set_config('default_transaction_read_only', 'on', false),
           set_config('standard_conforming_strings', 'on', false)
    FROM (SELECT current_setting('search_path'), current_setting('statement_timeout'),
                 current_setting('default_transaction_read_only'),
                 current_setting('standard_conforming_strings') OFFSET 0)
         AS own (path, timeout, read_only, strings))";

const std::string AgentSettings::put_back =
    "SELECT set_config('search_path', $1, false), set_config('statement_timeout', $2, false), "
    "set_config('default_transaction_read_only', $3, false), "
    "set_config('standard_conforming_strings', $4, false)";

bool AgentSettings::ready_for(std::uint32_t timeout_ms) const {
  return ready_ && ready_->timeout_ms == timeout_ms;
}

std::optional<std::string> AgentSettings::set_up_value(std::uint32_t timeout_ms) const {
  // Capped at the largest int: 3000000000 becomes 2147483647.
  if (timeout_ms != 0) return std::to_string(base::saturate_cast<int>(timeout_ms));
  // A session set up before, and not put back since, may no longer hold its own.
  if (own_) return (*own_)[kTimeout];
  // Sent as a null, so `coalesce` in `set_up` picks the timeout that the session has.
  return std::nullopt;
}

bool AgentSettings::set_up_ran(std::uint32_t timeout_ms, std::span<const std::string> row) {
  ready_.reset();
  if (row.size() != 2 * kSettings) return false;
  // Of the eight cells, 0 to 3 are the values before and 4 to 7 those after. On a repeated set-up
  // the first half may hold an earlier set-up's values, so only the first row fills `own_`.
  if (!own_) own_.emplace(row.begin(), row.begin() + kSettings);
  ready_ = Ready{.timeout_ms = timeout_ms, .settings = {row.begin() + kSettings, row.end()}};
  return true;
}

void AgentSettings::checked(const std::optional<std::vector<std::string>>& shown) {
  if (!shown || !ready_ || *shown != ready_->settings) ready_.reset();
}

std::optional<bool> AgentSettings::own_backslash_escapes() const {
  if (!own_) return std::nullopt;
  // With this setting off, PostgreSQL takes a backslash in an ordinary quoted string as an escape.
  return (*own_)[kStrings] == "off";
}

void AgentSettings::put_back_ran() {
  own_.reset();
  // Left standing, it would have `ready_for` skip the set-up a restored session needs.
  ready_.reset();
}

}  // namespace quillet_core::db::postgres
