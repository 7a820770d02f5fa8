#include <libsecret/secret.h>

#include "base/shared_module.h"
#include "quillet_core/store/secret_store.h"

namespace quillet_core::store {
namespace {

const SecretSchema password_schema = {
    .name = "app.quillet.Password",
    .flags = SECRET_SCHEMA_NONE,
    .attributes = {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

bool has_session_bus() {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus != nullptr;
}

/// Tells a desktop without a Secret Service from one whose service refused or failed.
bool means_no_service(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) || !has_session_bus();
}

class SecretServiceStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& account) override {
    g_autoptr(GError) error = nullptr;
    gchar* secret = secret_password_lookup_sync(&password_schema, nullptr, &error, "account",
                                                account.c_str(), nullptr);
    if (error && !means_no_service(error)) {
      return fail(Error::Kind::CredentialStore, error->message);
    }
    if (!secret) return std::nullopt;
    std::string copy = secret;
    secret_password_free(secret);
    return copy;
  }

  Result<> set(const std::string& account, const std::string& secret) override {
    g_autoptr(GError) error = nullptr;
    const std::string label = "Quillet (" + account + ")";
    if (secret_password_store_sync(&password_schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   secret.c_str(), nullptr, &error, "account", account.c_str(),
                                   nullptr)) {
      return {};
    }
    if (error && means_no_service(error)) {
      return fail(Error::Kind::CredentialStore,
                  "there is no Secret Service to keep the password in; install and start "
                  "gnome-keyring, KWallet or KeePassXC");
    }
    return fail(Error::Kind::CredentialStore, error ? error->message : "the keyring stayed locked");
  }

  Result<> remove(const std::string& account) override {
    g_autoptr(GError) error = nullptr;
    secret_password_clear_sync(&password_schema, nullptr, &error, "account", account.c_str(),
                               nullptr);
    if (error && !means_no_service(error)) {
      return fail(Error::Kind::CredentialStore, error->message);
    }
    return {};
  }
};

std::unique_ptr<SecretStore> open_store() {
  return std::make_unique<SecretServiceStore>();
}

constexpr SecretStoreModule secret_service{&open_store};

}  // namespace
}  // namespace quillet_core::store

// What the program looks up once it has loaded the module.
extern "C" const base::shared_module::Export quillet_module{base::shared_module::build_stamp,
                                                            &quillet_core::store::secret_service};
