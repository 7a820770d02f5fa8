/*
 * Puts off loading the keyring module until a password is first read, set or removed. Each call
 * goes through `loaded`, which opens the module once per object and then gives the same store, or
 * the same error, to every later call.
 */
#include "quillet_core/store/secret_store.h"

#include <mutex>

#include "base/shared_module.h"
#include "base/try.h"

namespace quillet_core::store {
namespace {

/// Hands every call to the Secret Service's own store, made by its module on the first call.
class LoadedOnFirstUse final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& account) override {
    TRY_ASSIGN(SecretStore * store, loaded());
    return store->get(account);
  }

  Result<std::optional<std::string>> get(const std::string& account,
                                         const std::function<void()>& unlocking) override {
    TRY_ASSIGN(SecretStore * store, loaded());
    return store->get(account, unlocking);
  }

  Result<> set(const std::string& account, const std::string& secret) override {
    TRY_ASSIGN(SecretStore * store, loaded());
    return store->set(account, secret);
  }

  Result<> remove(const std::string& account) override {
    TRY_ASSIGN(SecretStore * store, loaded());
    return store->remove(account);
  }

 private:
  Result<SecretStore*> loaded() {
    // Threads that arrive during the load wait for it to end. A failed load returns normally, so
    // it counts as done and isn't tried again by this object.
    std::call_once(once_, [this] {
      const auto module =
          base::shared_module::open<SecretStoreModule>("secret_service", "the keyring module");
      if (module) {
        store_ = (*module)->open();
      } else {
        error_ = module.error();
      }
    });
    // Read without a lock: both members are written only inside `call_once`, which has finished by
    // now.
    if (!store_) return fail(Error::Kind::CredentialStore, error_);
    return store_.get();
  }

  std::once_flag once_;
  std::unique_ptr<SecretStore> store_;
  std::string error_;
};

}  // namespace

std::unique_ptr<SecretStore> system_secret_store() {
  return std::make_unique<LoadedOnFirstUse>();
}

}  // namespace quillet_core::store
