// SHA-256, Ed25519 and the unpacking of update archives need libcrypto and libarchive, which a
// start that never checks for updates (such as `--demo`) must not map. They sit in the shared
// module update.so (base/shared_module.h), opened on first use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "quillet_update/error.h"

namespace quillet_update {

using Digest = std::array<std::uint8_t, 32>;
using KeyBytes = std::array<std::uint8_t, 32>;
using SignatureBytes = std::array<std::uint8_t, 64>;

/// What update.so exports. Every function may be called from any thread.
struct UpdateModule {
  /// An incremental SHA-256: `begin` makes a state, `add` feeds it, `end` writes the digest and
  /// frees the state.
  void* (*sha256_begin)();
  void (*sha256_add)(void* state, const void* data, std::size_t size);
  void (*sha256_end)(void* state, Digest* digest);
  /// Whether the 32 bytes are the compressed form of a point on the curve.
  bool (*ed25519_is_point)(const KeyBytes& key);
  /// The ordinary (not strict) check of a signature over `size` bytes.
  bool (*ed25519_verify)(const KeyBytes& key, const void* message, std::size_t size,
                         const SignatureBytes& signature);
  /// Unpacks the zip file into the existing, empty folder `dest`. Only folders and regular files
  /// with relative paths that don't climb are accepted, of at most `max_bytes` in all; anything
  /// else fails before it is written. Answers the error's text, or none.
  std::optional<std::string> (*unpack_zip)(const std::string& zip, const std::string& dest,
                                           std::uint64_t max_bytes);
};

/// The module, loaded on the first call. Any thread.
Result<const UpdateModule*> update_module();

}  // namespace quillet_update
