#pragma once

#include <string>
#include <string_view>

namespace quillet_core::db::postgres {

/// The one line of libpq's error description that says what went wrong: the server's own words
/// where it quotes them, without libpq's advice, and of several addresses tried, the first that
/// reached a server.
std::string primary_message(std::string_view description);

}  // namespace quillet_core::db::postgres
