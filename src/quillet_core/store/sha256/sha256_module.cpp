// The SHA-256 module: libcrypto's digest behind the table that the core loads. Every request to
// the agent server has its token hashed, so the algorithm is looked up once, and each thread keeps
// one context that each digest starts afresh; the library's one-shot call looks both up and makes
// both anew every time, under its locks.
#include <openssl/evp.h>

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

constexpr Sha256Module sha256{&digest};

}  // namespace
}  // namespace quillet_core::store

// What the program looks up once it has loaded the module.
extern "C" const base::shared_module::Export quillet_module{base::shared_module::build_stamp,
                                                            &quillet_core::store::sha256};
