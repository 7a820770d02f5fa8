// A release folder: quillet/ with bundle.json (identifier, version), bin/, lib/, share/, and
// bundle.sig, which lists every other entry and is signed with an update key. The release
// program writes the list, and the updater checks a folder against it before it swaps one in.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillet_update/error.h"
#include "quillet_update/format.h"

namespace quillet_update::bundle {

inline constexpr std::string_view kIdentity = "bundle.json";
inline constexpr std::string_view kSignature = "bundle.sig";

/// The folder's entries but bundle.sig, one line each in byte order of their paths:
/// "folder {path}" or "file {x or -} {sha256} {path}". Links and other kinds of file fail.
Result<std::string> listing(const std::string& folder);

/// bundle.sig's text: the listing, then "signature {base64}" over the bundle prefix and it.
std::string signature_file(std::string_view listing, std::string_view signature);

/// Checks bundle.sig against the keys, then the folder against the list it signs: an added,
/// missing or changed entry fails, named. `Error::Bundle`.
Result<void> check(const std::string& folder, std::span<const format::PublicKey> keys);

/// The release folder that holds the executable: its folder is bin/ and that folder's parent
/// holds bundle.json. None for a build tree or an installation prefix.
std::optional<std::string> holding(const std::string& exe);

/// A string member of the folder's bundle.json: "{path} has no {key}" when it has none.
Result<std::string> identity_value(const std::string& folder, std::string_view key);

}  // namespace quillet_update::bundle
