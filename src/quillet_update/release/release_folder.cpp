/*
 * Turns an installation prefix into a publishable release in one pass: the prefix is copied to a
 * fresh folder, signed, zipped, and described by a signed manifest. The order is forced, because
 * each stage reads what the one before it left on disk: the zip must carry the finished signature
 * file, and the manifest needs the finished zip's digest and size. One secret signs three texts,
 * each behind its own prefix constant. The first stage to fail returns its error, and files
 * already written stay in the output directory.
 */
#include "quillet_update/release/release_folder.h"

#include <filesystem>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "base/files.h"
#include "base/try.h"
#include "quillet_update/bundle.h"
#include "quillet_update/format.h"
#include "quillet_update/helper.h"
#include "quillet_update/release/signing.h"
#include "quillet_update/release/zip_writer.h"

namespace quillet_update::release {

namespace fs = std::filesystem;
using nlohmann::json;

Result<void> sign_folder(const std::string& folder, const std::string& identifier,
                         const std::string& version, const std::string& secret) {
  // The identity file has to exist before the listing is taken, or the signed list wouldn't cover
  // it.
  const json identity = {{"identifier", identifier}, {"version", version}};
  if (auto written =
          base::write_file(folder + '/' + std::string(bundle::kIdentity), identity.dump(2) + '\n');
      !written)
    return fail(Error::Kind::Io, written.error().message());
  // The copied prefix may already hold a signature file. Finding none is the usual case and no
  // error, so the code is ignored.
  std::error_code ignored;
  fs::remove(folder + '/' + std::string(bundle::kSignature), ignored);
  TRY_ASSIGN(const std::string listing, bundle::listing(folder));
  TRY_ASSIGN(const std::string signature, sign(secret, kBundlePrefix, listing));
  if (auto written = base::write_file(folder + '/' + std::string(bundle::kSignature),
                                      bundle::signature_file(listing, signature));
      !written)
    return fail(Error::Kind::Io, written.error().message());
  return {};
}

Result<std::string> signed_manifest(const json& manifest, const std::string& secret) {
  // The signature covers the canonical form without the signature member, while the returned text
  // is indented. A checker therefore has to drop that member and rebuild the canonical form, not
  // hash the file as it stands.
  std::string canonical;
  format::write_canonical(manifest, canonical);
  TRY_ASSIGN(const std::string signature, sign(secret, kManifestPrefix, canonical));
  json whole = manifest;
  whole["signature"] = signature;
  return whole.dump(2) + '\n';
}

Result<json> manifest_of(const ReleaseOptions& options, const std::string& zip) {
  // Read back from the disk, so the zip must be complete and closed by now.
  TRY_ASSIGN(const format::FileDigest digest, format::sha256_file(zip));
  const std::string statement =
      format::archive_statement(options.identifier, options.version, digest.sha256, digest.size);
  TRY_ASSIGN(const std::string archive_signature, sign(options.secret, kArchivePrefix, statement));
  json manifest = {{"product", options.identifier},
                   {"channel", options.channel},
                   {"version", options.version},
                   {"published_at", options.published_at},
                   {"notes", options.notes},
                   {"archive_url", options.archive_url},
                   {"sha256", digest.sha256},
                   {"size", digest.size},
                   {"archive_signature", archive_signature}};
  // An unset optional leaves its member out altogether; it is not written as null.
  if (options.min_supported_version)
    manifest["min_supported_version"] = *options.min_supported_version;
  if (options.minimum_system_version)
    manifest["minimum_system_version"] = *options.minimum_system_version;
  return manifest;
}

Result<Release> make_release(const ReleaseOptions& options) {
  // With out "dist" and version "0.2.0" these are dist/quillet, dist/quillet-0.2.0.zip and
  // dist/latest.json.
  Release release{options.out + "/quillet", options.out + "/quillet-" + options.version + ".zip",
                  options.out + "/latest.json"};
  std::error_code error;
  fs::create_directories(options.out, error);
  if (error) return std::unexpected(Error::io(options.out, error.value()));
  fs::remove_all(release.folder, error);
  // This also catches a failed remove_all, whose error isn't looked at: a folder that is still
  // there makes mkdir fail with EEXIST, so old files never mix with the new release.
  if (mkdir(release.folder.c_str(), 0755) != 0)
    return std::unexpected(Error::io(release.folder, errno));
  TRY(helper::copy_folder(options.prefix, release.folder));
  TRY(sign_folder(release.folder, options.identifier, options.version, options.secret));
  TRY_ASSIGN(const std::vector<ZipEntry> entries, folder_entries(release.folder));
  TRY(write_zip(release.zip, entries));
  TRY_ASSIGN(const json manifest, manifest_of(options, release.zip));
  TRY_ASSIGN(const std::string text, signed_manifest(manifest, options.secret));
  if (auto written = base::write_file(release.manifest, text); !written)
    return fail(Error::Kind::Io, written.error().message());
  return release;
}

}  // namespace quillet_update::release
