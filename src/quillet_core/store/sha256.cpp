/*
 * Hashes text through a module loaded on first need, and gives callers that must not wait for that
 * load a variant that answers none until it is done.
 */
#include "quillet_core/store/sha256.h"

#include <array>
#include <atomic>

#include "base/ascii.h"
#include "base/shared_module.h"
#include "base/try.h"

namespace quillet_core::store {
namespace {

// Set only after a successful open, so a failed load leaves it false.
std::atomic<bool> module_loaded = false;

}  // namespace

Result<const Sha256Module*> sha256_module() {
  static const auto module =
      base::shared_module::open<Sha256Module>("sha256", "the SHA-256 module");
  if (!module) return fail(Error::Kind::Config, module.error());
  module_loaded = true;
  return *module;
}

Result<std::string> sha256_hex(std::string_view text) {
  TRY_ASSIGN(const Sha256Module* module, sha256_module());
  std::array<std::uint8_t, 32> digest;
  module->digest(text.data(), text.size(), digest.data());
  return base::ascii::to_hex(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::optional<std::string> sha256_hex_if_loaded(std::string_view text) {
  // Tested before calling sha256_hex, which would otherwise start the load itself.
  if (!module_loaded) return std::nullopt;
  auto digest = sha256_hex(text);
  return digest ? std::optional(*std::move(digest)) : std::nullopt;
}

}  // namespace quillet_core::store
