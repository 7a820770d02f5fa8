// The signing half of the update keys, for the release program and the tests. The program that
// checks updates never links it.
#pragma once

#include <string>
#include <string_view>

#include "quillet_update/error.h"

namespace quillet_update::release {

/// A fresh Ed25519 key: the 32-byte seed and the public key, each in base64.
struct KeyPair {
  std::string secret;
  std::string public_key;
};
KeyPair new_key();

/// The public key of a secret seed in base64.
Result<std::string> public_key_of(std::string_view secret);

/// The base64 signature of `prefix` followed by `message`.
Result<std::string> sign(std::string_view secret, std::string_view prefix,
                         std::string_view message);

}  // namespace quillet_update::release
