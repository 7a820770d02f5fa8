// The Secret Service module: passwords kept by the desktop's keyring over D-Bus, through libsecret.
// Each call opens a service object of its own, never libsecret's shared one, which stays bound to
// the daemon that first answered: after the keyring restarts, the next call finds the new one. A
// locked item is unlocked through the keyring's own prompt, which the call waits for; a keyring
// that can't answer (none on the bus, stopped, locked and left so, failing) is an error, never
// taken for a password that isn't stored.
#include <string_view>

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

/// Tells a desktop without a Secret Service, or whose keyring has stopped, from one whose service
/// refused or failed.
bool means_no_service(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) || !has_session_bus();
}

Error keyring_error(const GError* error, std::string_view doing) {
  if (error && means_no_service(error)) {
    return {Error::Kind::CredentialStore, std::string(no_keyring)};
  }
  return {Error::Kind::CredentialStore, std::string("the keyring failed ") + std::string(doing) +
                                            ": " + (error ? error->message : "it gave no reason")};
}

const Error locked{Error::Kind::CredentialStore, "the keyring is locked, and wasn't unlocked"};

/// A service object that nobody else holds.
SecretService* open_service(GError** error) {
  return secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                  nullptr, error);
}

GHashTable* attributes_of(const std::string& account) {
  return secret_attributes_build(&password_schema, "account", account.c_str(), nullptr);
}

/// Unlocks `item` through the keyring's prompt, should it be locked.
Result<> unlocked(SecretService* service, SecretItem* item,
                  const std::function<void()>& unlocking) {
  if (!secret_item_get_locked(item)) return {};
  unlocking();
  g_autoptr(GError) error = nullptr;
  GList* items = g_list_append(nullptr, item);
  GList* done = nullptr;
  const gint count = secret_service_unlock_sync(service, items, nullptr, &done, &error);
  g_list_free(items);
  g_list_free_full(done, g_object_unref);
  if (error) return std::unexpected(keyring_error(error, "to unlock"));
  if (count < 1) return std::unexpected(locked);
  return {};
}

class SecretServiceStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& account) override {
    return get(account, [] {});
  }

  Result<std::optional<std::string>> get(const std::string& account,
                                         const std::function<void()>& unlocking) override {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = open_service(&error);
    if (!service) return std::unexpected(keyring_error(error, "to open"));
    g_autoptr(GHashTable) attributes = attributes_of(account);
    // Locked items too, so that one isn't taken for a password that isn't stored.
    GList* found = secret_service_search_sync(service, &password_schema, attributes,
                                              SECRET_SEARCH_ALL, nullptr, &error);
    if (error) return std::unexpected(keyring_error(error, "to search"));
    if (!found) return std::nullopt;
    // An unlocked item first, so that a second copy in a locked collection prompts for nothing.
    SecretItem* item = static_cast<SecretItem*>(found->data);
    for (GList* each = found; each; each = each->next) {
      if (!secret_item_get_locked(static_cast<SecretItem*>(each->data))) {
        item = static_cast<SecretItem*>(each->data);
      }
    }
    Result<std::optional<std::string>> answer = std::nullopt;
    if (const auto opened = unlocked(service, item, unlocking); !opened) {
      answer = std::unexpected(opened.error());
    } else if (!secret_item_load_secret_sync(item, nullptr, &error)) {
      answer = std::unexpected(keyring_error(error, "to read the password"));
    } else if (SecretValue* value = secret_item_get_secret(item)) {
      const char* text = secret_value_get_text(value);
      answer = text ? std::optional<std::string>(text) : std::nullopt;
      secret_value_unref(value);
    } else {
      answer = std::unexpected(locked);
    }
    g_list_free_full(found, g_object_unref);
    return answer;
  }

  Result<> set(const std::string& account, const std::string& secret) override {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = open_service(&error);
    if (!service) return std::unexpected(keyring_error(error, "to open"));
    g_autoptr(GHashTable) attributes = attributes_of(account);
    const std::string label = "Quillet (" + account + ")";
    SecretValue* value = secret_value_new(secret.c_str(), -1, "text/plain");
    const gboolean stored =
        secret_service_store_sync(service, &password_schema, attributes, SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (stored) return {};
    if (!error) return std::unexpected(locked);
    return std::unexpected(keyring_error(error, "to keep the password"));
  }

  Result<> remove(const std::string& account) override {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = open_service(&error);
    // Without a keyring there is nothing to remove.
    if (!service && means_no_service(error)) return {};
    if (!service) return std::unexpected(keyring_error(error, "to open"));
    g_autoptr(GHashTable) attributes = attributes_of(account);
    secret_service_clear_sync(service, &password_schema, attributes, nullptr, &error);
    if (error && !means_no_service(error)) {
      return std::unexpected(keyring_error(error, "to remove the password"));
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
