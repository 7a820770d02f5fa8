/*
 * Checks a downloaded release in three steps: the zip file against its manifest, the unpacking,
 * and the folder that comes out. The functions keep no state between them, so the caller carries
 * the order: `extract` looks at no digest or signature and counts on `verify_archive` having
 * passed for the same file, and `verify_bundle` takes the path that `extract` answers. Each
 * returns at its first failure.
 */
#include "quillet_update/verify.h"

#include <filesystem>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "base/files.h"
#include "base/try.h"
#include "base/utf8.h"
#include "quillet_update/bundle.h"
#include "quillet_update/update_module.h"

namespace quillet_update::verify {

namespace fs = std::filesystem;

Result<void> verify_archive(const std::string& zip, const format::Manifest& manifest,
                            std::span<const format::PublicKey> keys) {
  const auto digest = format::sha256_file(zip);
  if (!digest) return fail(Error::Kind::Io, "reading the download: " + digest.error().message());
  if (digest->size != manifest.size) {
    return fail(Error::Kind::Archive, fmt::format("the download is {} bytes; the manifest says {}",
                                                  digest->size, manifest.size));
  }
  // The manifest's digest may have upper-case letters or whitespace around it: " AB12 " would
  // match "ab12".
  if (!base::ascii::equal_ignoring_case(digest->sha256, base::utf8::trim(manifest.sha256)))
    return fail(Error::Kind::Archive, "the download's SHA-256 doesn't match the manifest");
  // Built from the digest and size just computed, not from the manifest's text, so the spelling
  // tolerated above can't change the bytes that the signature must cover.
  const std::string statement =
      format::archive_statement(manifest.product, manifest.version, digest->sha256, digest->size);
  if (!format::any_verifies(keys, kArchivePrefix, statement, manifest.archive_signature)) {
    return fail(Error::Kind::Signature,
                "the archive's signature doesn't match this build's update key");
  }
  return {};
}

Result<std::string> extract(const std::string& zip, const std::string& dest,
                            const std::string& app_name, std::uint64_t max_bytes) {
  if (const auto made = base::create_private_folders(dest); !made)
    return std::unexpected(Error::io(made.error().code));
  // Clears what is in `dest` but keeps the folder itself. Errors here are dropped, so that the
  // caller gets the one that led to the clearing.
  const auto empty_out = [&] {
    std::error_code ignored;
    for (const std::string& name : base::list_folder(dest).value_or(std::vector<std::string>{}))
      fs::remove_all(dest + '/' + name, ignored);
  };
  TRY_ASSIGN(const UpdateModule* module, update_module());
  if (const auto failed = module->unpack_zip(zip, dest, max_bytes)) {
    empty_out();
    return fail(Error::Kind::Io, "unzipping the update: " + *failed);
  }
  const auto listed = base::list_folder(dest);
  if (!listed) return std::unexpected(Error::io(listed.error().code));
  const std::vector<std::string>& names = *listed;
  // The count is tested first, since `names[0]` needs an entry. A lone `quillet` passes; `quillet`
  // beside `notes.txt` fails.
  if (names.size() != 1 || names[0] != app_name) {
    empty_out();
    return fail(Error::Kind::Archive, "the archive should hold only " + app_name);
  }
  return dest + '/' + app_name;
}

Result<void> verify_bundle(const std::string& bundle, const std::string& bundle_id,
                           const std::string& version, std::span<const format::PublicKey> keys) {
  TRY_ASSIGN(const std::string identifier, bundle::identity_value(bundle, "identifier"));
  if (identifier != bundle_id) {
    return fail(Error::Kind::Bundle, "the update is " + base::debug_quoted(identifier) + ", not " +
                                         base::debug_quoted(bundle_id));
  }
  TRY_ASSIGN(const std::string bundled, bundle::identity_value(bundle, "version"));
  // Compared as text, so "1.2" and "1.2.0" differ.
  if (bundled != version) {
    return fail(Error::Kind::Bundle,
                "the update's bundle says version " + bundled + "; the manifest says " + version);
  }
  return bundle::check(bundle, keys);
}

std::optional<std::string> signer(const std::string&) {
  return std::nullopt;
}

}  // namespace quillet_update::verify
