#include "quillet_core/db/postgres/messages.h"

#include <algorithm>
#include <optional>

#include "base/utf8.h"

namespace quillet_core::db::postgres {
namespace {

/// Of libpq's attempts at each address of a host, the first that reached a server: "localhost"
/// names ::1 as well as 127.0.0.1, and a refusal on one says nothing of the server on the other.
std::string_view telling_attempt(std::string_view description) {
  constexpr std::string_view attempt = "connection to server at ";
  std::optional<std::string_view> refused;
  for (std::size_t at = 0; at < description.size();) {
    const std::size_t end = std::min(description.find('\n', at), description.size());
    const std::string_view line = description.substr(at, end - at);
    if (line.starts_with(attempt)) {
      if (!line.ends_with("Connection refused")) return line;
      if (!refused) refused = line;
    }
    at = end + 1;
  }
  return refused.value_or(description);
}

}  // namespace

std::string primary_message(std::string_view description) {
  description = telling_attempt(description);
  constexpr std::string_view marker = "FATAL:  ";
  if (const std::size_t found = description.find(marker); found != std::string_view::npos) {
    description.remove_prefix(found + marker.size());
  }
  return base::utf8::repair(description.substr(0, description.find('\n')));
}

Refusal refusal(std::string_view verbose_description) {
  std::string message = primary_message(verbose_description);
  constexpr std::size_t state_size = 5;
  const auto is_state_character = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
  };
  if (message.size() > state_size + 2 && message.compare(state_size, 2, ": ") == 0 &&
      std::all_of(message.begin(), message.begin() + state_size, is_state_character)) {
    return {message.substr(0, state_size), message.substr(state_size + 2)};
  }
  return {std::nullopt, std::move(message)};
}

}  // namespace quillet_core::db::postgres
