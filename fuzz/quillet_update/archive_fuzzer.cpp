// An update's archive as it came, unpacked as the updater unpacks it. What fails leaves nothing;
// what unpacks holds only folders and regular files within the bound, and the release program's
// own steps on it hold: the folder signed as a release passes the updater's check, and zipped
// again it unpacks to the same listing.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "base/fatal.h"
#include "base/files.h"
#include "quillet_update/bundle.h"
#include "quillet_update/release/release_folder.h"
#include "quillet_update/release/signing.h"
#include "quillet_update/release/zip_writer.h"
#include "quillet_update/verify.h"
#include "support/environment.h"

namespace {

namespace fs = std::filesystem;
using namespace quillet_update;

constexpr std::string_view kApp = "quillet";
constexpr std::string_view kIdentifier = "org.example.quillet";
constexpr std::string_view kVersion = "0.2.0";
/// Small, so that an archive that claims or holds more is refused within an input's time.
constexpr std::uint64_t kMostUnpacked = std::uint64_t{1} << 20;

/// Empties the scratch folder for the next input.
void clear(const test::TempDir& scratch) {
  for (const std::string& name :
       base::list_folder(scratch.path()).value_or(std::vector<std::string>{}))
    fs::remove_all(scratch / name);
}

struct Signer {
  release::KeyPair pair = release::new_key();
  std::vector<format::PublicKey> keys{[&] {
    auto parsed = format::PublicKey::parse(pair.public_key);
    if (!parsed) base::fatal(parsed.error().text());
    return *parsed;
  }()};
};

/// What the tree below `folder` takes, failing on anything but folders and regular files.
std::uint64_t unpacked_size(const std::string& folder) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat status{};
    base::require(lstat(entry.path().c_str(), &status) == 0, "an unpacked entry can't be seen");
    if (S_ISREG(status.st_mode)) {
      total += static_cast<std::uint64_t>(status.st_size);
    } else if (!S_ISDIR(status.st_mode)) {
      base::fatal("unpacking made something other than a folder or a file: " +
                  entry.path().string());
    }
  }
  return total;
}

void check_release_steps(const std::string& unpacked, const test::TempDir& scratch,
                         const Signer& signer) {
  // The archive's own signed list, against a key that signed none of it.
  base::require(!verify::verify_bundle(unpacked, std::string(kIdentifier), std::string(kVersion),
                                       signer.keys),
                "a folder passed the check of a key that never signed it");

  // A bundle.json or bundle.sig that is a folder can't be signed over.
  if (!release::sign_folder(unpacked, std::string(kIdentifier), std::string(kVersion),
                            signer.pair.secret))
    return;
  const auto checked =
      verify::verify_bundle(unpacked, std::string(kIdentifier), std::string(kVersion), signer.keys);
  if (!checked)
    base::fatal("a folder signed as a release fails its check: " + checked.error().text());

  const auto entries = release::folder_entries(unpacked);
  if (!entries) base::fatal("an unpacked folder can't be zipped: " + entries.error().text());
  const std::string again = scratch / "again.zip";
  if (const auto written = release::write_zip(again, *entries); !written)
    base::fatal("an unpacked folder can't be zipped: " + written.error().text());
  const auto second = verify::extract(again, scratch / "second", std::string(kApp), kMostUnpacked);
  if (!second) base::fatal("a zipped release doesn't unpack: " + second.error().text());
  const auto first_listing = bundle::listing(unpacked);
  const auto second_listing = bundle::listing(*second);
  base::require(first_listing && second_listing && *first_listing == *second_listing,
                "a release zipped again unpacks to another listing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const test::TempDir scratch;
  static const Signer signer;
  clear(scratch);
  const std::string zip = scratch / "update.zip";
  const auto written =
      base::write_file(zip, std::string_view(reinterpret_cast<const char*>(data), size));
  base::require(written.has_value(), "the archive can't be written");

  const std::string dest = scratch / "unpacked";
  const auto unpacked = verify::extract(zip, dest, std::string(kApp), kMostUnpacked);
  if (!unpacked) {
    const auto left = base::list_folder(dest);
    base::require(left && left->empty(), "a failed unpacking left something behind");
    return 0;
  }
  base::require(*unpacked == dest + '/' + std::string(kApp), "unpacked into another folder");
  base::require(unpacked_size(dest) <= kMostUnpacked, "unpacked past the bound");
  check_release_steps(*unpacked, scratch, signer);
  return 0;
}
