// A release from what `cmake --install` wrote: the release folder with its identity and signed
// list, the zip that carries it, and the signed manifest that offers it.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "quillet_update/error.h"

namespace quillet_update::release {

struct ReleaseOptions {
  /// The installation prefix: bin/quillet, lib/quillet/, share/.
  std::string prefix;
  /// Receives quillet/, quillet-{version}.zip and latest.json.
  std::string out;
  std::string version;
  /// Where the zip will be published.
  std::string archive_url;
  /// The secret key, base64.
  std::string secret;
  std::string channel = "stable";
  std::string notes;
  std::string published_at;
  std::optional<std::string> min_supported_version;
  std::optional<std::string> minimum_system_version;
  std::string identifier = "quillet";
};

struct Release {
  std::string folder;
  std::string zip;
  std::string manifest;
};

/// Writes bundle.json, then bundle.sig over every other entry.
Result<void> sign_folder(const std::string& folder, const std::string& identifier,
                         const std::string& version, const std::string& secret);

/// The manifest's text with its "signature" member added.
Result<std::string> signed_manifest(const nlohmann::json& manifest, const std::string& secret);

/// The manifest of an archive already written, unsigned.
Result<nlohmann::json> manifest_of(const ReleaseOptions& options, const std::string& zip);

Result<Release> make_release(const ReleaseOptions& options);

}  // namespace quillet_update::release
