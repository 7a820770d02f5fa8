// What only the program links: the keys it was built with, which it embeds itself, so that
// tests and tools link the updater without any.
#include "quillet_update/format.h"
#include "quillet_update/helper.h"

namespace quillet_update {

std::vector<format::PublicKey> compiled_keys() {
  auto keys = format::PublicKey::parse_list(update_keys_text());
  return keys ? *std::move(keys) : std::vector<format::PublicKey>();
}

}  // namespace quillet_update

namespace quillet_update::helper {

std::optional<int> run_from_args(int argc, const char* const* argv) {
  return run_from_args(argc, argv, compiled_keys());
}

}  // namespace quillet_update::helper

namespace quillet_update {

// A program that embeds no key list (tests, tools) carries none; the program's own embedded
// text takes this one's place.
[[gnu::weak]] std::string_view update_keys_text() {
  return {};
}

}  // namespace quillet_update
