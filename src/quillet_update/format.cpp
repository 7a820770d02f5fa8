/*
 * Checks a signed JSON manifest and turns it into a record, with the key, base64, hex and SHA-256
 * code that this needs. The manifest is parsed, its signature member taken out, the rest rewritten
 * as canonical text and checked against the keys; the fields are read only after a key has
 * matched. Hashing and Ed25519 go through the module from update_module(). Without it, parsing a
 * key or hashing gives an error, while a signature check just gives false.
 */
#include "quillet_update/format.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "base/ascii.h"
#include "base/files.h"
#include "base/try.h"
#include "base/utf8.h"

namespace quillet_update::format {
namespace {

using nlohmann::json;

// A character's position is its 6-bit value, for writing and reading alike, so the order is part
// of the format.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 'A' gives 0, 'a' 26, '0' 52 and '/' 63; anything else, '=' and white space included, gives -1.
int sextet(char c) {
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

/// Reads the members of a manifest, in the order the missing ones are reported.
class ManifestReader {
 public:
  explicit ManifestReader(const json& object) : object_(object) {}

  // Stops at the first member that is missing or has the wrong type, so one error is reported at a
  // time.
  Result<Manifest> read() {
    Manifest manifest;
    for (auto [name, field] : {std::pair{"product", &manifest.product},
                               {"channel", &manifest.channel},
                               {"version", &manifest.version},
                               {"published_at", &manifest.published_at},
                               {"archive_url", &manifest.archive_url},
                               {"sha256", &manifest.sha256}}) {
      TRY_ASSIGN(*field, required_string(name));
    }
    TRY_ASSIGN(manifest.size, required_size());
    TRY_ASSIGN(manifest.archive_signature, required_string("archive_signature"));
    for (auto [name, field] : {std::pair{"notes", &manifest.notes},
                               {"signing", &manifest.signing},
                               {"key_id", &manifest.key_id}}) {
      TRY_ASSIGN(*field, defaulted_string(name));
    }
    for (auto [name, field] : {std::pair{"min_supported_version", &manifest.min_supported_version},
                               {"minimum_system_version", &manifest.minimum_system_version},
                               {"dmg_url", &manifest.dmg_url}}) {
      TRY_ASSIGN(*field, optional_string(name));
    }
    return manifest;
  }

 private:
  static std::unexpected<Error> wrong(std::string_view name, std::string_view expected) {
    return fail(Error::Kind::Manifest, "invalid type for field `" + std::string(name) +
                                           "`, expected " + std::string(expected));
  }

  const json* member(std::string_view name) const {
    const auto found = object_.find(name);
    return found == object_.end() ? nullptr : &*found;
  }

  Result<std::string> required_string(std::string_view name) const {
    const json* value = member(name);
    if (!value) return fail(Error::Kind::Manifest, "missing field `" + std::string(name) + "`");
    if (!value->is_string()) return wrong(name, "a string");
    return value->get<std::string>();
  }

  // The JSON parser stores a non-negative integer as unsigned. So -1, 1.0 and "12" are refused,
  // and so is a number above 64 bits, which it stores as floating point.
  Result<std::uint64_t> required_size() const {
    const json* value = member("size");
    if (!value) return fail(Error::Kind::Manifest, "missing field `size`");
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    return wrong("size", "an unsigned 64-bit integer");
  }

  // A missing member reads as an empty string, but an explicit null is a type error, unlike in
  // optional_string, where null and missing mean the same.
  Result<std::string> defaulted_string(std::string_view name) const {
    const json* value = member(name);
    if (!value) return std::string();
    if (!value->is_string()) return wrong(name, "a string");
    return value->get<std::string>();
  }

  Result<std::optional<std::string>> optional_string(std::string_view name) const {
    const json* value = member(name);
    if (!value || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return wrong(name, "a string or null");
    return std::optional(value->get<std::string>());
  }

  // Held by reference: the JSON object must outlive the reader.
  const json& object_;
};

}  // namespace

// Three bytes form a 24-bit group, cut into four 6-bit values. With `left` bytes remaining, the
// first left + 1 characters carry data and the rest are '='. The single byte 0x4d makes the group
// 0x4d0000, so values 19 and 16, and the text "TQ==".
std::string base64(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    const std::uint32_t group =
        (bytes[at] << 16) | (left > 1 ? bytes[at + 1] << 8 : 0) | (left > 2 ? bytes[at + 2] : 0);
    for (int i = 0; i < 4; ++i) {
      text += i <= static_cast<int>(left) ? kAlphabet[(group >> (18 - 6 * i)) & 63] : '=';
    }
  }
  return text;
}

// Accepts just one spelling for each byte string, and an empty text as no bytes. "TQ==" gives
// 0x4d; "TR==" is refused, as its group 0x4d1000 has a bit set below the one byte it stands for.
std::optional<std::vector<std::uint8_t>> unbase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    int padding = 0;
    std::uint32_t group = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text[at + i];
      // Padding may stand only in the last group, in its fourth place, or in its third when the
      // fourth is '=' too. Elsewhere '=' falls through to sextet, which refuses it.
      if (c == '=' && last && i >= 2 && (i == 3 || text[at + 3] == '=')) {
        ++padding;
        group <<= 6;
        continue;
      }
      const int value = sextet(c);
      if (value < 0 || padding > 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    // The bits that padding leaves over must be zero.
    if ((padding == 1 && (group & 0xff)) || (padding == 2 && (group & 0xffff))) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

Result<PublicKey> PublicKey::parse(std::string_view text) {
  const auto bytes = unbase64(base::utf8::trim(text));
  if (!bytes || bytes->size() != 32)
    return fail(Error::Kind::Key, "a public key is 32 bytes of base64");
  // std::copy doesn't check the room in `key`, so the length test has to come first.
  KeyBytes key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  TRY_ASSIGN(const UpdateModule* module, update_module());
  if (!module->ed25519_is_point(key))
    return fail(Error::Kind::Key, "the key is not a point on the Ed25519 curve");
  return PublicKey(key);
}

Result<std::vector<PublicKey>> PublicKey::parse_list(std::string_view text) {
  std::vector<PublicKey> keys;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a further newline `end` is npos: substr takes all that is left, and `text` becomes
    // empty, which ends the loop.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Base64 has no '#', so cutting at the first one can't shorten a key. A line holding just a
    // comment becomes empty here.
    line = base::utf8::trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    TRY_ASSIGN(PublicKey key, parse(line));
    keys.push_back(key);
  }
  // Text without any key gives an empty list, not an error; verify_manifest refuses such a list.
  return keys;
}

// A malformed signature and an unavailable module both give false, so a caller can't tell them
// from a signature that doesn't match.
bool PublicKey::verify(std::string_view prefix, std::string_view message,
                       std::string_view signature_text) const {
  const auto decoded = unbase64(base::utf8::trim(signature_text));
  if (!decoded || decoded->size() != 64) return false;
  const auto module = update_module();
  if (!module) return false;
  SignatureBytes signature;
  std::copy(decoded->begin(), decoded->end(), signature.begin());
  std::string signed_bytes(prefix);
  signed_bytes += message;
  return (*module)->ed25519_verify(bytes_, signed_bytes.data(), signed_bytes.size(), signature);
}

// One matching key is enough; an empty list gives false.
bool any_verifies(std::span<const PublicKey> keys, std::string_view prefix,
                  std::string_view message, std::string_view signature_text) {
  return std::ranges::any_of(
      keys, [&](const PublicKey& key) { return key.verify(prefix, message, signature_text); });
}

void write_canonical(const json& root, std::string& out) {
  // A container still being written. `next` is where to go on once a nested container is closed,
  // and `first` holds back the comma before the first member.
  struct Open {
    const json* container;
    json::const_iterator next;
    bool first = true;
  };
  std::vector<Open> stack;
  // Writes a scalar whole, but of a container only the opening bracket; the loop below writes its
  // members and closes it. {"b":[1,2],"a":null} comes out as {"a":null,"b":[1,2]}.
  const auto write = [&](const json& value) {
    if (value.is_object() || value.is_array()) {
      out += value.is_object() ? '{' : '[';
      stack.push_back({&value, value.cbegin()});
    } else {
      out += value.dump(-1, ' ', false, json::error_handler_t::replace);
    }
  };
  write(root);
  while (!stack.empty()) {
    Open& open = stack.back();
    if (open.next == open.container->cend()) {
      out += open.container->is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (!std::exchange(open.first, false)) out += ',';
    // The iterator is moved on before write() is called, because write() may push onto the stack,
    // and the vector may then move and leave `open` dangling.
    const auto member = open.next++;
    // The map keeps members in ascending byte order of their names.
    if (open.container->is_object()) {
      // Going through a JSON string gives names the same quoting and escaping as values.
      out += json(member.key()).dump(-1, ' ', false, json::error_handler_t::replace);
      out += ':';
    }
    write(*member);
  }
}

Result<Manifest> verify_manifest(std::string_view bytes, std::span<const PublicKey> keys) {
  if (keys.empty()) return fail(Error::Kind::Key, "this build has no update key");
  json value;
  try {
    // The signature covers the parsed value, not these bytes, so white space and member order in
    // the received text don't matter.
    value = json::parse(bytes);
  } catch (const json::exception& error) {
    return fail(Error::Kind::Manifest, error.what());
  }
  if (!value.is_object()) return fail(Error::Kind::Manifest, "not a JSON object");
  const auto signature = value.find("signature");
  if (signature == value.end() || !signature->is_string())
    return fail(Error::Kind::Signature, "the manifest isn't signed");
  // Copied out first, as erasing the member ends the iterator. The member must go because a
  // signature can't cover itself.
  const std::string signature_text = signature->get<std::string>();
  value.erase(signature);

  std::string canonical;
  write_canonical(value, canonical);
  if (!any_verifies(keys, kManifestPrefix, canonical, signature_text)) {
    return fail(Error::Kind::Signature,
                "the manifest's signature doesn't match this build's update key");
  }
  // Reads the same value the canonical text was written from, so each field comes from what was
  // signed.
  return ManifestReader(value).read();
}

std::string archive_statement(std::string_view product, std::string_view version,
                              std::string_view sha256_hex, std::uint64_t size) {
  // Lowercased so that a digest given as "AB12" and one given as "ab12" lead to the same signed
  // text.
  std::string digest(sha256_hex);
  for (char& c : digest) c = base::ascii::to_lower(c);
  return std::string(product) + '\n' + std::string(version) + "\nsha256:" + digest +
         "\nsize:" + std::to_string(size) + '\n';
}

Result<FileDigest> sha256_file(const std::string& path) {
  const auto file = base::open_file(path, O_RDONLY);
  if (!file) return std::unexpected(Error::io(file.error().code));
  TRY_ASSIGN(const UpdateModule* module, update_module());
  void* state = module->sha256_begin();
  std::vector<char> chunk(65536);
  FileDigest digest;
  for (;;) {
    const ssize_t got = read(file->get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved before sha256_end, which could change errno. The state is ended on this path too,
      // and its digest dropped.
      const int code = errno;
      Digest ignored;
      module->sha256_end(state, &ignored);
      return std::unexpected(Error::io(code));
    }
    if (got == 0) break;
    module->sha256_add(state, chunk.data(), static_cast<std::size_t>(got));
    // Counts the bytes that were hashed, so size and digest describe the same content even if the
    // file changes meanwhile.
    digest.size += static_cast<std::uint64_t>(got);
  }
  Digest bytes;
  module->sha256_end(state, &bytes);
  digest.sha256 = hex(bytes);
  return digest;
}

Result<std::string> sha256_hex(std::string_view bytes) {
  TRY_ASSIGN(const UpdateModule* module, update_module());
  void* state = module->sha256_begin();
  module->sha256_add(state, bytes.data(), bytes.size());
  Digest digest;
  module->sha256_end(state, &digest);
  return hex(digest);
}

}  // namespace quillet_update::format
