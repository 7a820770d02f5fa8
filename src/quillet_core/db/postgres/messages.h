#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet_core::db::postgres {

/// The one line of libpq's error description that says what went wrong: the server's own words
/// where it quotes them, without libpq's advice, and of several addresses tried, the first that
/// reached a server.
std::string primary_message(std::string_view description);

/// What a refused connection's description says, where libpq wrote it verbosely: the server's
/// SQLSTATE and its words, such as "53300" and "sorry, too many clients already".
struct Refusal {
  std::optional<std::string> state;
  std::string message;
};
Refusal refusal(std::string_view verbose_description);

}  // namespace quillet_core::db::postgres
