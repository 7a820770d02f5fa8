// The update manifest and its signatures: the record a release is offered in, the canonical text
// it is signed over, the compiled public keys, and the statements that an archive and a release
// folder are signed over.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quillet_update/error.h"
#include "quillet_update/update_module.h"

namespace quillet_update {

/// What signatures of each kind are made over: a prefix line, then the signed text, so that a
/// signature over one kind never passes as another.
inline constexpr std::string_view kManifestPrefix = "Quillet update manifest v1\n";
inline constexpr std::string_view kArchivePrefix = "Quillet update archive v1\n";
inline constexpr std::string_view kBundlePrefix = "Quillet release folder v1\n";

namespace format {

/// One release offer, as verified.
struct Manifest {
  std::string product;
  std::string channel;
  std::string version;
  std::string published_at;
  std::string notes;
  std::string archive_url;
  std::string sha256;
  std::uint64_t size = 0;
  std::string archive_signature;
  std::optional<std::string> min_supported_version;
  std::optional<std::string> minimum_system_version;
  std::optional<std::string> dmg_url;
  std::string signing;
  std::string key_id;
  std::string signature;
};

/// One Ed25519 verifying key.
class PublicKey {
 public:
  /// 44 characters of standard base64 for 32 bytes that are a point on the curve.
  static Result<PublicKey> parse(std::string_view text);
  /// One key a line; "#" starts a comment, blank lines are skipped. The first failure fails all.
  static Result<std::vector<PublicKey>> parse_list(std::string_view text);

  /// Whether `signature_text` (base64) signs `prefix` followed by `message`.
  bool verify(std::string_view prefix, std::string_view message,
              std::string_view signature_text) const;

  const KeyBytes& bytes() const { return bytes_; }

 private:
  explicit PublicKey(const KeyBytes& bytes) : bytes_(bytes) {}
  KeyBytes bytes_;
};

/// Whether any of the keys signs `prefix` + `message`.
bool any_verifies(std::span<const PublicKey> keys, std::string_view prefix,
                  std::string_view message, std::string_view signature_text);

Result<Manifest> verify_manifest(std::string_view bytes, std::span<const PublicKey> keys);

/// Appends the canonical text of a JSON value: compact, members sorted by name. Written with a
/// stack of its own, so that any depth the reader accepted can be written.
void write_canonical(const nlohmann::json& value, std::string& out);

/// "{product}\n{version}\nsha256:{lowercase digest}\nsize:{size}\n"
std::string archive_statement(std::string_view product, std::string_view version,
                              std::string_view sha256_hex, std::uint64_t size);

struct FileDigest {
  std::string sha256;  ///< 64 lowercase hex digits.
  std::uint64_t size = 0;
};
/// Read in 64 KiB chunks.
Result<FileDigest> sha256_file(const std::string& path);
/// Of bytes in memory.
Result<std::string> sha256_hex(std::string_view bytes);

std::string hex(std::span<const std::uint8_t> bytes);

std::string base64(std::span<const std::uint8_t> bytes);
/// Standard alphabet, padding required, no stray bits.
std::optional<std::vector<std::uint8_t>> unbase64(std::string_view text);

}  // namespace format

/// The key list the program was built with: the text of the build setting QUILLET_UPDATE_KEYS,
/// which the program embeds (keys.cpp).
std::string_view update_keys_text();

/// The keys this program was built with; empty when there are none or the list doesn't read.
std::vector<format::PublicKey> compiled_keys();

}  // namespace quillet_update
