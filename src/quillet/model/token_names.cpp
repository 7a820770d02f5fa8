/*
 * Compares token names in a folded form, trimmed and in lower case, so that "Deploy " and "deploy"
 * collide.
 */
#include "quillet/model/token_names.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/utf8.h"

namespace quillet::model {
namespace {

std::string folded(std::string_view name) {
  return base::ascii::to_lower(base::utf8::trim(name));
}

}  // namespace

bool token_name_taken(const std::vector<quillet_core::store::AgentToken>& tokens,
                      std::string_view name) {
  const std::string wanted = folded(name);
  return std::ranges::any_of(tokens, [&](const quillet_core::store::AgentToken& token) {
    // A revoked token frees its name for a new one.
    return !token.revoked && folded(token.name) == wanted;
  });
}

std::string taken_token_name(std::string_view name) {
  // Quotes the name trimmed but in the case it was typed, unlike the form compared.
  return fmt::format("An agent already has a token named \"{}\"; give this one another name.",
                     base::utf8::trim(name));
}

}  // namespace quillet::model
