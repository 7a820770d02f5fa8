/*
 * Gets a store's key from its file and hashes text with it. Opening reads the file first; when
 * there is none, it writes random bytes as hex and reads the file again, so that the key in use
 * comes from the file either way. Hashing then needs only the key held in the object and the
 * SHA-256 module.
 */
#include "quillet_core/store/mask_key.h"

#include "base/ascii.h"
#include "base/try.h"
#include "base/uuid.h"
#include "base/wiping_string.h"
#include "quillet_core/io.h"
#include "quillet_core/store/private_files.h"

namespace quillet_core::store {
namespace {

using Key = std::array<std::uint8_t, MaskKey::size>;

/// The file holds the key in hex, and nothing else but a line break.
std::optional<Key> parse(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  // A key of 32 bytes takes 64 digits. Only one line break was dropped, so a second one, or a
  // carriage return, makes the length wrong.
  if (text.size() != 2 * MaskKey::size) return std::nullopt;
  Key key;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = base::ascii::hex_value(text[2 * i]),
              low = base::ascii::hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit is the high half: "a7" gives 10 << 4 | 7, which is 167.
    key[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return key;
}

// Gives nothing when there is no file, but an error when the file doesn't parse, so that open
// makes a key only in the first case and doesn't replace a damaged one by itself.
Result<std::optional<Key>> read_key(const std::string& path) {
  TRY_ASSIGN(auto file, read_private_file(path));
  if (!file) return std::nullopt;
  auto key = parse(file->text);
  base::wipe(file->text);
  if (!key) {
    return fail(Error::Kind::Config, path +
                                         " doesn't hold a key of the hash mask; remove it, and "
                                         "Quillet makes a new one, under which every value "
                                         "hashes otherwise");
  }
  return key;
}

}  // namespace

Result<std::shared_ptr<const MaskKey>> MaskKey::open(const std::string& dir) {
  // Comes before the file is touched, so that a module that fails to load leaves no new key
  // behind.
  TRY_ASSIGN(const Sha256Module* module, sha256_module());
  const std::string path = dir + '/' + std::string(kMaskKeyFile);
  TRY_ASSIGN(std::optional<Key> key, read_key(path));
  if (!key) {
    Key made;
    base::fill_random(made);
    // Written into one buffer, which is wiped, so that no copy of the key is left in memory.
    std::string text(2 * size + 1, '\n');
    for (std::size_t i = 0; i < size; ++i) {
      text[2 * i] = "0123456789abcdef"[made[i] >> 4];
      text[2 * i + 1] = "0123456789abcdef"[made[i] & 15];
    }
    base::wipe(made.data(), made.size());
    const auto created = io(base::create_whole(path, text));
    base::wipe(text);
    // Looked at only after the wipe, so that the hex is wiped on failure too.
    if (!created) return std::unexpected(created.error());
    // Whether it is this one or one that another process named first.
    TRY_ASSIGN(key, read_key(path));
    if (!key) return fail(Error::Kind::Io, path + " vanished as it was made");
  }
  std::shared_ptr<const MaskKey> opened(new MaskKey(*key, *module));
  // The object holds its own copy by now.
  base::wipe(key->data(), key->size());
  return opened;
}

MaskKey::~MaskKey() {
  base::wipe(key_.data(), key_.size());
}

std::uint32_t MaskKey::hash(std::string_view text) const {
  std::array<std::uint8_t, 32> mac;
  module_.hmac(key_.data(), key_.size(), text.data(), text.size(), mac.data());
  // Bytes 01 02 03 04 give 0x01020304. The upper bytes are widened before the shift, since a byte
  // promotes to a signed int, which 24 places could overflow.
  return std::uint32_t{mac[0]} << 24 | std::uint32_t{mac[1]} << 16 | std::uint32_t{mac[2]} << 8 |
         mac[3];
}

}  // namespace quillet_core::store
