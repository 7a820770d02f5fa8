/*
 * Writes and checks the signed list of a release folder. `listing` walks the folder into sorted
 * text, `signature_file` appends the signature line to that text, and `check` takes the two apart
 * again, verifies the signature, then lists the folder afresh and compares the two lists path by
 * path. Signing and checking share `listing`, so a change to its line format makes folders signed
 * under the old one fail. Two helpers stand apart from this: one finds the release folder around
 * an executable, the other reads a string from its identity file.
 */
#include "quillet_update/bundle.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "base/files.h"
#include "base/try.h"
#include "base/utf8.h"

namespace quillet_update::bundle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSignatureLine = "signature ";

std::unexpected<Error> signature_fault(std::string_view what) {
  return fail(Error::Kind::Bundle, "checking the update's code signature: " + std::string(what));
}

/// Path -> its line, from a listing's text.
std::map<std::string, std::string> entries(std::string_view listing) {
  // The keys are paths and the values whole lines, so one comparison of values covers kind, mode
  // and digest. A line with too few fields is skipped, and a repeated path keeps its first line.
  std::map<std::string, std::string> found;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    const std::string_view line = listing.substr(0, end);
    listing = end == std::string_view::npos ? "" : listing.substr(end + 1);
    // The path is the last field, after the kind and for files the mode and digest.
    const int fields_before = line.starts_with("file ") ? 3 : 1;
    std::size_t at = 0;
    // Steps from space to space and stops at the one before the path, so spaces within a path
    // survive: in "file - ab12 share/a b.txt" the spaces found are at 4, 6 and 11, and the path is
    // "share/a b.txt".
    for (int field = 0; field < fields_before && at != std::string_view::npos; ++field)
      at = line.find(' ', at == 0 ? 0 : at + 1);
    if (at == std::string_view::npos) continue;
    found.emplace(line.substr(at + 1), line);
  }
  return found;
}

}  // namespace

Result<std::string> listing(const std::string& folder) {
  // The walk gives entries in no set order; the map sorts them by path, so that the same folder
  // always yields the same text to sign.
  std::map<std::string, std::string> lines;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::path& path = walk->path();
    const std::string relative = path.lexically_relative(folder).generic_string();
    // The signature can't cover itself. Just the one at the top is left out: a file of that name
    // in a subfolder has a longer relative path and is listed.
    if (relative == kSignature) continue;
    // A line break in a name would split its entry into two lines of the list, so control
    // characters are refused along with broken UTF-8.
    if (!base::utf8::is_valid(relative) ||
        std::ranges::any_of(relative, [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      return fail(Error::Kind::Bundle,
                  base::utf8::repair(relative) + " has a name that can't be listed");
    struct stat info{};
    // `lstat` looks at a link itself and not at its target, so a link falls through to the last
    // branch and fails.
    if (lstat(path.c_str(), &info) != 0) return std::unexpected(Error::io(relative, errno));
    if (S_ISDIR(info.st_mode)) {
      lines.emplace(relative, "folder " + relative);
    } else if (S_ISREG(info.st_mode)) {
      TRY_ASSIGN(const format::FileDigest digest, format::sha256_file(path.string()));
      lines.emplace(relative, "file " + std::string((info.st_mode & S_IXUSR) ? "x " : "- ") +
                                  digest.sha256 + ' ' + relative);
    } else {
      return fail(Error::Kind::Bundle, relative + " isn't a folder or a regular file");
    }
  }
  // An error in opening the folder or in stepping the walk ends the loop just as the end does.
  // Without this test a partial list would pass for a whole one.
  if (error) return std::unexpected(Error::io(folder, error.value()));
  std::string text;
  for (const auto& [path, line] : lines) (text += line) += '\n';
  return text;
}

std::string signature_file(std::string_view listing, std::string_view signature) {
  return std::string(listing) + std::string(kSignatureLine) + std::string(signature) + '\n';
}

Result<void> check(const std::string& folder, std::span<const format::PublicKey> keys) {
  const auto file = base::read_file(folder + '/' + std::string(kSignature));
  if (!file)
    return signature_fault(std::string(kSignature) + " can't be read: " + file.error().message());
  std::string_view text = *file;
  // With the final line break gone, the last one left is the one before the signature line.
  // "folder bin\nsignature abc\n" splits after position 10 into "folder bin\n" and "signature
  // abc"; the first part keeps its line break, since the signature was made over it.
  if (text.ends_with('\n')) text.remove_suffix(1);
  const std::size_t last = text.rfind('\n');
  const std::string_view signed_part =
      last == std::string_view::npos ? "" : text.substr(0, last + 1);
  const std::string_view signature_line =
      text.substr(last == std::string_view::npos ? 0 : last + 1);
  if (!signature_line.starts_with(kSignatureLine))
    return signature_fault(std::string(kSignature) + " isn't signed");
  if (!format::any_verifies(keys, kBundlePrefix, signed_part,
                            signature_line.substr(kSignatureLine.size())))
    return signature_fault(std::string(kSignature) + " isn't signed by this build's update key");

  // The folder is read only once the signature holds, as until then there is no list worth
  // comparing with.
  const auto actual = listing(folder);
  if (!actual) return signature_fault(actual.error().message());
  const auto want = entries(signed_part);
  const auto have = entries(*actual);
  // The first difference in path order is named.
  auto wanted = want.begin();
  // Both maps are sorted, so one pass in step finds the difference: with "bin" and "lib" wanted
  // and "bin" and "share" present, "bin" matches, then "lib" sorts before "share" and is named as
  // missing.
  auto had = have.begin();
  while (wanted != want.end() || had != have.end()) {
    if (had == have.end() || (wanted != want.end() && wanted->first < had->first))
      return signature_fault(wanted->first + " is missing");
    if (wanted == want.end() || had->first < wanted->first)
      return signature_fault(had->first + " isn't in the signed list");
    if (wanted->second != had->second) return signature_fault(had->first + " was changed");
    ++wanted;
    ++had;
  }
  return {};
}

Result<std::string> identity_value(const std::string& folder, std::string_view key) {
  const std::string path = folder + '/' + std::string(kIdentity);
  const auto missing = [&] {
    return fail(Error::Kind::Bundle, path + " has no " + std::string(key));
  };
  const auto text = base::read_file(path);
  if (!text)
    return text.error().is_not_found() ? missing()
                                       : std::unexpected(Error::io(path, text.error().code));
  // With exceptions turned off, text that isn't JSON gives a discarded value, which is no object
  // and so is reported like a missing member.
  const auto value = nlohmann::json::parse(*text, nullptr, false);
  if (!value.is_object()) return missing();
  const auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return missing();
  return found->get<std::string>();
}

// Works on the path's text: "/opt/quillet/bin/app" gives "/opt/quillet" if the identity file is
// there. A bare file name has no parent called "bin" and gives none.
std::optional<std::string> holding(const std::string& exe) {
  const fs::path path(exe);
  const fs::path folder = path.parent_path();
  if (folder.filename() != "bin") return std::nullopt;
  const fs::path bundle = folder.parent_path();
  std::error_code error;
  if (!fs::is_regular_file(bundle / kIdentity, error)) return std::nullopt;
  return bundle.string();
}

}  // namespace quillet_update::bundle
