/*
 * Makes and uses Ed25519 keys through OpenSSL, with keys and signatures passed in and out as
 * base64 text. A key pair starts as a random seed, and deriving the public key or signing rebuilds
 * the OpenSSL key from that seed on each call, so no key is kept between calls.
 */
#include "quillet_update/release/signing.h"

#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/utf8.h"
#include "quillet_update/format.h"

namespace quillet_update::release {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Result<Key> key_of(std::string_view secret) {
  // Trimming lets a key file's final newline through; the length is checked on the decoded bytes,
  // not on the text.
  const auto seed = format::unbase64(base::utf8::trim(secret));
  if (!seed || seed->size() != 32)
    return fail(Error::Kind::Key, "a secret key is 32 bytes of base64");
  Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed->data(), seed->size()),
          EVP_PKEY_free);
  if (!key) return fail(Error::Kind::Key, "the secret key was refused");
  return key;
}

}  // namespace

KeyPair new_key() {
  std::vector<std::uint8_t> seed(32);
  // Without random bytes the seed would stay all zeros, a key anyone could guess, so the process
  // ends here.
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) std::abort();
  KeyPair pair{format::base64(seed), ""};
  pair.public_key = *public_key_of(pair.secret);
  return pair;
}

Result<std::string> public_key_of(std::string_view secret) {
  auto key = key_of(secret);
  if (!key) return std::unexpected(key.error());
  std::vector<std::uint8_t> bytes(32);
  std::size_t size = bytes.size();
  EVP_PKEY_get_raw_public_key(key->get(), bytes.data(), &size);
  return format::base64(bytes);
}

Result<std::string> sign(std::string_view secret, std::string_view prefix,
                         std::string_view message) {
  auto key = key_of(secret);
  if (!key) return std::unexpected(key.error());
  // Ed25519 signs in one shot here, so prefix and message have to lie in a single buffer.
  std::string bytes(prefix);
  bytes += message;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  std::vector<std::uint8_t> signature(64);
  std::size_t size = signature.size();
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a named
  // digest for it.
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key->get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &size,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    return fail(Error::Kind::Key, "signing failed");
  return format::base64(signature);
}

}  // namespace quillet_update::release
