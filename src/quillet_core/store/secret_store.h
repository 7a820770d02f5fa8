#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quillet_core/error.h"

namespace quillet_core::store {

/// The credential-store error's message when the session bus has no keyring at all, none to start
/// and none answering: a desktop without a Secret Service, which can hold no password.
inline constexpr std::string_view no_keyring =
    "no keyring answers on the session bus (its Secret Service isn't running); install and "
    "start gnome-keyring, KWallet or KeePassXC";

/// Where passwords live. Calls may block, for as long as an unlock prompt is up, and may come from
/// several threads at once.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  /// None only when nothing is stored for the account; a keyring that can't say, being absent,
  /// stopped, or locked and left so, is an error.
  virtual Result<std::optional<std::string>> get(const std::string& account) = 0;
  /// `get`, calling `unlocking` first should the keyring have to ask to be unlocked.
  virtual Result<std::optional<std::string>> get(const std::string& account,
                                                 const std::function<void()>& unlocking) {
    (void)unlocking;
    return get(account);
  }
  virtual Result<> set(const std::string& account, const std::string& secret) = 0;
  /// Removing what isn't there succeeds. A locked keyring is asked to be unlocked first, and one
  /// left locked is an error, since the password stays in it, as is one that has stopped.
  virtual Result<> remove(const std::string& account) = 0;
};

/// The desktop's Secret Service. Where none answers, `get` and `set` fail, `get` with
/// `no_keyring`; `remove` succeeds only where the bus has no keyring to start, since one that has
/// stopped still keeps its passwords. Its module, which links libsecret, is loaded by the first
/// call; if it can't be, every call fails.
std::unique_ptr<SecretStore> system_secret_store();

/// What the Secret Service module exports (base/shared_module.h).
struct SecretStoreModule {
  std::unique_ptr<SecretStore> (*open)();
};

}  // namespace quillet_core::store
