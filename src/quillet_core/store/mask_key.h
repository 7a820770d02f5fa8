// The key of the hash mask. Each store has one, made of random bytes the first time a value is
// hashed and kept in the store's folder in a file that only its owner can read, so that equal
// values hash alike in every call and after a restart, different stores hash them apart, and a
// value can be confirmed from its mask only by whoever holds the key. Agents never see it, and it
// is never logged.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "quillet_core/error.h"
#include "quillet_core/store/sha256.h"
#include "quillet_policy/model.h"

namespace quillet_core::store {

/// The name of the key's file in the store's folder.
inline constexpr std::string_view kMaskKeyFile = "mask.key";

class MaskKey final : public quillet_policy::model::MaskHasher {
 public:
  static constexpr std::size_t size = 32;

  /// The key of the store in `dir`, made if it has none. Two processes that make one at once
  /// both end with the one that was named first. Loads the SHA-256 module.
  static Result<std::shared_ptr<const MaskKey>> open(const std::string& dir);

  MaskKey(const MaskKey&) = delete;
  MaskKey& operator=(const MaskKey&) = delete;
  ~MaskKey() override;

  /// The first 32 bits of the HMAC-SHA-256 of `text` under the key, big-endian. Any thread.
  std::uint32_t hash(std::string_view text) const override;

 private:
  MaskKey(const std::array<std::uint8_t, size>& key, const Sha256Module& module)
      : key_(key), module_(module) {}

  std::array<std::uint8_t, size> key_;
  const Sha256Module& module_;
};

}  // namespace quillet_core::store
