// Agent tokens are kept as SHA-256 digests, and the hash mask is an HMAC-SHA-256 under the store's
// key. libcrypto, which computes both, is only needed once a token is made or checked or a value
// hashed, so it sits in a shared module of its own (base/shared_module.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillet_core/error.h"

namespace quillet_core::store {

/// What the SHA-256 module exports.
struct Sha256Module {
  /// Writes the 32 bytes of the digest of `size` bytes at `data`.
  void (*digest)(const void* data, std::size_t size, std::uint8_t* digest);
  /// Writes the 32 bytes of the HMAC-SHA-256 under `key` of `size` bytes at `data`.
  void (*hmac)(const void* key, std::size_t key_size, const void* data, std::size_t size,
               std::uint8_t* mac);
};

/// The module, loaded by the first call; when that fails, every call fails.
Result<const Sha256Module*> sha256_module();

/// The digest of the text, in lower-case hex. The first call loads the module; when that fails,
/// every call fails.
Result<std::string> sha256_hex(std::string_view text);
/// The same once a call has loaded the module, and none before.
std::optional<std::string> sha256_hex_if_loaded(std::string_view text);

}  // namespace quillet_core::store
