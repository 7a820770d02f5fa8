// The SHA-256 module: libcrypto's digest and HMAC behind the table that the core loads. Every
// request to the agent server has its token hashed, and every hash-masked cell of an answer is
// an HMAC, so the algorithms are looked up once, and each thread keeps one context of each that
// every call starts afresh; the library's one-shot calls look both up and make both anew every
// time, under its locks.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "base/fatal.h"
#include "base/shared_module.h"
#include "quillet_core/store/sha256.h"

namespace quillet_core::store {
namespace {

const EVP_MD* algorithm() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  base::require(fetched != nullptr, "libcrypto has no SHA-256");
  return fetched;
}

struct ThreadContext {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~ThreadContext() { EVP_MD_CTX_free(context); }
};

void digest(const void* data, std::size_t size, std::uint8_t* digest) {
  thread_local const ThreadContext thread;
  unsigned int written = 0;
  base::require(thread.context != nullptr &&
                    EVP_DigestInit_ex2(thread.context, algorithm(), nullptr) &&
                    EVP_DigestUpdate(thread.context, data, size) &&
                    EVP_DigestFinal_ex(thread.context, digest, &written) && written == 32,
                "libcrypto failed to compute a SHA-256 digest");
}

EVP_MAC* mac_algorithm() {
  static EVP_MAC* const fetched = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  base::require(fetched != nullptr, "libcrypto has no HMAC");
  return fetched;
}

struct ThreadMac {
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac_algorithm());
  ~ThreadMac() { EVP_MAC_CTX_free(context); }
};

void hmac(const void* key, std::size_t key_size, const void* data, std::size_t size,
          std::uint8_t* mac) {
  thread_local const ThreadMac thread;
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0), OSSL_PARAM_END};
  std::size_t written = 0;
  base::require(
      thread.context != nullptr &&
          EVP_MAC_init(thread.context, static_cast<const unsigned char*>(key), key_size, params) &&
          EVP_MAC_update(thread.context, static_cast<const unsigned char*>(data), size) &&
          EVP_MAC_final(thread.context, mac, &written, 32) && written == 32,
      "libcrypto failed to compute an HMAC-SHA-256");
}

constexpr Sha256Module sha256{&digest, &hmac};

}  // namespace
}  // namespace quillet_core::store

// What the program looks up once it has loaded the module.
extern "C" const base::shared_module::Export quillet_module{base::shared_module::build_stamp,
                                                            &quillet_core::store::sha256};
