#include <openssl/sha.h>

#include "base/shared_module.h"
#include "quillet_core/store/sha256.h"

namespace quillet_core::store {
namespace {

void digest(const void* data, std::size_t size, std::uint8_t* digest) {
  SHA256(static_cast<const unsigned char*>(data), size, digest);
}

constexpr Sha256Module sha256{&digest};

}  // namespace
}  // namespace quillet_core::store

// What the program looks up once it has loaded the module.
extern "C" const base::shared_module::Export quillet_module{base::shared_module::build_stamp,
                                                            &quillet_core::store::sha256};
