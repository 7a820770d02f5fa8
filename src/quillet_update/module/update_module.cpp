/*
 * Puts libcrypto and libarchive behind one table of function pointers, exported with a build
 * stamp: SHA-256, an Ed25519 key check and signature check, and zip unpacking. A hash runs through
 * three calls that share an opaque context, which the last one frees. Unpacking opens the
 * destination once and reaches each entry from that descriptor, one path part at a time. It
 * answers an error text, or none on success, while the key functions answer plain booleans.
 */
#include "quillet_update/update_module.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/shared_module.h"

namespace quillet_update {
namespace {

void* sha256_begin() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // The caller gets a bare pointer with no error beside it, so a context that can't be set up ends
  // the process.
  if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) std::abort();
  return context;
}

void sha256_add(void* state, const void* data, std::size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state), data, size);
}

// Frees the context as well, so each begin needs exactly one end, and the state mustn't be used
// after it.
void sha256_end(void* state, Digest* digest) {
  auto* context = static_cast<EVP_MD_CTX*>(state);
  unsigned length = 0;
  EVP_DigestFinal_ex(context, digest->data(), &length);
  EVP_MD_CTX_free(context);
}

struct BnFree {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn() {
  return Bn(BN_new());
}

// libcrypto accepts any 32 bytes as a key, so the point is checked here: y must be below
// p = 2^255 - 19, and x^2 = (y^2 - 1) / (d y^2 + 1) must have a root, with x = 0 only when the
// sign bit is clear.
bool ed25519_is_point(const KeyBytes& key) {
  // The key is little-endian and BN_bin2bn reads big-endian, hence the reversal. The top bit of
  // the key's last byte is the sign of x, not part of y, so it is taken out before y is read.
  std::uint8_t big_endian[32];
  for (int i = 0; i < 32; ++i) big_endian[i] = key[31 - i];
  const bool sign = (big_endian[0] & 0x80) != 0;
  big_endian[0] &= 0x7f;

  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), BN_CTX_free);
  Bn p = bn(), y = bn(), d = bn(), u = bn(), v = bn(), w = bn(), exponent = bn(), legendre = bn();
  Bn one = bn(), t = bn();
  BN_one(one.get());
  BN_set_bit(p.get(), 255);
  BN_sub_word(p.get(), 19);
  BN_bin2bn(big_endian, 32, y.get());
  // A y of p + 1 would be a second spelling of y = 1.
  if (BN_cmp(y.get(), p.get()) >= 0) return false;

  // d = -121665 / 121666
  BN_set_word(t.get(), 121666);
  BN_mod_inverse(d.get(), t.get(), p.get(), context.get());
  BN_set_word(t.get(), 121665);
  BN_mod_mul(d.get(), d.get(), t.get(), p.get(), context.get());
  // Negates d modulo p. It isn't zero here, so p - d stays within 1 to p - 1.
  BN_sub(d.get(), p.get(), d.get());

  BN_mod_sqr(t.get(), y.get(), p.get(), context.get());  // y^2
  BN_mod_sub(u.get(), t.get(), one.get(), p.get(), context.get());
  BN_mod_mul(v.get(), d.get(), t.get(), p.get(), context.get());
  BN_mod_add(v.get(), v.get(), one.get(), p.get(), context.get());
  // Zero has no inverse, and then no x fits this y.
  if (!BN_mod_inverse(w.get(), v.get(), p.get(), context.get())) return false;
  BN_mod_mul(w.get(), w.get(), u.get(), p.get(), context.get());  // x^2
  // With y = 1, y^2 - 1 is zero and so is x; a set sign bit would then ask for a negative zero.
  if (BN_is_zero(w.get())) return !sign;
  // Euler's criterion: x^2 raised to (p - 1) / 2 is 1 when it has a root and p - 1 when it has
  // none. Zero would give 0, which is why it is answered above. p is odd, so the halving is exact.
  BN_sub(exponent.get(), p.get(), one.get());
  BN_rshift1(exponent.get(), exponent.get());
  BN_mod_exp(legendre.get(), w.get(), exponent.get(), p.get(), context.get());
  return BN_is_one(legendre.get());
}

bool ed25519_verify(const KeyBytes& key, const void* message, std::size_t size,
                    const SignatureBytes& signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so the digest argument stays null and the message goes in whole,
  // in one EVP_DigestVerify call.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  // A mismatch answers 0 and other failures may be negative, so only 1 counts as verified.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          static_cast<const unsigned char*>(message), size) == 1;
}

/// The path's parts, or none for one that is absolute, empty, or climbs with "..".
std::optional<std::vector<std::string>> relative_parts(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    // "a//./b/" gives a and b. "a/../b" is refused although it would stay inside.
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    path = slash == std::string_view::npos ? "" : path.substr(slash + 1);
  }
  // A path such as "./" names the root itself. Refusing it means that a caller can rely on at
  // least one part.
  if (parts.empty()) return std::nullopt;
  return parts;
}

/// Opens the folder `parts[0..count)` below `root`, making what is missing, never following a
/// link.
base::UniqueFd open_folders(int root, const std::vector<std::string>& parts, std::size_t count) {
  // A duplicate, so that the caller's root stays open when this one is closed; with a count of 0
  // it is the answer.
  base::UniqueFd current(dup(root));
  for (std::size_t i = 0; i < count && current; ++i) {
    // EEXIST may also mean a file or a link of that name; the open below then refuses it through
    // O_DIRECTORY and O_NOFOLLOW.
    if (mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) return {};
    current = base::UniqueFd(
        openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return current;
}

/// libarchive leaves some failures, a damaged entry's data among them, without a message.
std::string failure_of(archive* reader) {
  const char* message = archive_error_string(reader);
  return message ? message : "the archive is damaged";
}

struct ArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

std::optional<std::string> unpack_entries(archive* reader, int root, std::uint64_t max_bytes) {
  const auto too_big = [&] {
    return "the archive unpacks to more than " + std::to_string(max_bytes) + " bytes";
  };
  // Stays at or below max_bytes, so that max_bytes - total can't wrap around: an entry adds the
  // larger of its claim and its written length, and both are checked against what is left. With a
  // limit of 100 and a total of 90, a claim of 20 is refused, and so is a block that ends at 11.
  std::uint64_t total = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return std::nullopt;
    // The status codes get lower as they get worse, so a warning passes and a failed or fatal
    // entry stops the unpacking.
    if (status < ARCHIVE_WARN) return failure_of(reader);
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    const auto parts = relative_parts(name);
    if (!parts) return "the archive holds an entry outside its folder: " + name;
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || (type != AE_IFDIR && type != AE_IFREG))
      return "the archive holds something other than folders and files: " + name;

    const bool folder = type == AE_IFDIR;
    // For a folder entry all parts are made. For a file "bin/app" only "bin" is, and "app" is
    // created in it below.
    base::UniqueFd parent = open_folders(root, *parts, parts->size() - (folder ? 0 : 1));
    if (!parent) return name + ": " + std::strerror(errno);
    if (folder) continue;
    // A size that the entry claims counts before anything is written, and what it holds as it
    // comes.
    const std::uint64_t claimed = archive_entry_size_is_set(entry)
                                      ? static_cast<std::uint64_t>(archive_entry_size(entry))
                                      : 0;
    if (claimed > max_bytes - total) return too_big();
    // Only the owner's executable bit is carried over: 0700 becomes 0755 and 0640 becomes 0644,
    // less the umask. Set-id bits are dropped.
    const mode_t mode = (archive_entry_perm(entry) & 0100) ? 0755 : 0644;
    // O_EXCL makes a second entry of the same name fail instead of overwriting the first.
    base::UniqueFd file(openat(parent.get(), parts->back().c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file) return name + ": " + std::strerror(errno);
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    for (;;) {
      const int read = archive_read_data_block(reader, &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read < ARCHIVE_WARN) return failure_of(reader);
      const auto end = static_cast<std::uint64_t>(offset) + size;
      if (offset < 0 || end > max_bytes - total) return too_big();
      // A block may start beyond the end of the last one, as in a sparse file; seeking over the
      // gap leaves a hole that reads as zeros.
      if (offset != written && lseek(file.get(), offset, SEEK_SET) < 0)
        return name + ": " + std::strerror(errno);
      if (!base::write_all(file.get(), {static_cast<const char*>(block), size}))
        return name + ": " + std::strerror(errno);
      written = offset + static_cast<la_int64_t>(size);
    }
    // A hole at the end comes with no block. If the entry claims 10000 bytes and the last block
    // ends at 4096, the file is extended to 10000.
    const std::uint64_t length = std::max(claimed, static_cast<std::uint64_t>(written));
    if (ftruncate(file.get(), static_cast<off_t>(length)) != 0)
      return name + ": " + std::strerror(errno);
    total += length;
  }
}

// The destination must exist and mustn't be a link itself. Entries unpacked before a failure stay
// there.
std::optional<std::string> unpack_zip(const std::string& zip, const std::string& dest,
                                      std::uint64_t max_bytes) {
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), zip.c_str(), 65536) != ARCHIVE_OK)
    return failure_of(reader.get());
  base::UniqueFd root(open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return dest + ": " + std::strerror(errno);
  return unpack_entries(reader.get(), root.get(), max_bytes);
}

// The initialiser is positional, so its order must follow the fields of UpdateModule.
constexpr UpdateModule module{&sha256_begin,     &sha256_add,     &sha256_end,
                              &ed25519_is_point, &ed25519_verify, &unpack_zip};

}  // namespace
}  // namespace quillet_update

// What the program looks up once it has loaded the module.
extern "C" const base::shared_module::Export quillet_module{base::shared_module::build_stamp,
                                                            &quillet_update::module};
