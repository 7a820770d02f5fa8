// Checks of what was downloaded: the archive against the manifest, its unpacking, and the
// release folder it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "quillet_update/error.h"
#include "quillet_update/format.h"

namespace quillet_update::verify {

/// Size, then digest, then the archive signature over the archive statement.
Result<void> verify_archive(const std::string& zip, const format::Manifest& manifest,
                            std::span<const format::PublicKey> keys);

/// The most that an update may unpack to: many times any release, and far less than a disk.
inline constexpr std::uint64_t most_unpacked = std::uint64_t{4} << 30;

/// Unpacks into `dest` (made private) and answers the one folder in it, which must be named
/// `app_name`; all it holds may take `max_bytes`. On failure nothing unpacked is left.
Result<std::string> extract(const std::string& zip, const std::string& dest,
                            const std::string& app_name, std::uint64_t max_bytes = most_unpacked);

/// The folder's identity (bundle.json) and its signed list of entries (bundle.sig).
Result<void> verify_bundle(const std::string& bundle, const std::string& bundle_id,
                           const std::string& version, std::span<const format::PublicKey> keys);

/// Who signed the running program as a publisher. Linux has no such signature, so none.
std::optional<std::string> signer(const std::string& bundle);

}  // namespace quillet_update::verify
