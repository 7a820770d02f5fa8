// The Secret Service module: passwords kept by the desktop's keyring over D-Bus, through libsecret.
// Each call opens a service object of its own, never libsecret's shared one, which stays bound to
// the daemon that first answered: after the keyring restarts, the next call finds the new one. A
// locked item is unlocked through the keyring's own prompt, which the call waits for until the
// prompt ends or its keyring leaves the bus; a keyring that can't answer (none on the bus, stopped,
// locked and left so, failing) is an error, never taken for a password that isn't stored.
#include <optional>
#include <string>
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

/// Tells a desktop where no keyring could have kept a password, since the bus has none to start
/// and none answers, from one whose keyring has stopped or failed and still holds what it kept.
bool means_no_keyring_at_all(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) || !has_session_bus();
}

Error keyring_error(const GError* error, std::string_view doing) {
  if (error && means_no_keyring_at_all(error)) {
    return {Error::Kind::CredentialStore, std::string(no_keyring)};
  }
  // Not `no_keyring`, which reads as a desktop where no password could have been kept.
  if (error && means_no_service(error)) {
    return {Error::Kind::CredentialStore,
            "no keyring answers on the session bus: the desktop's keyring has stopped, or failed "
            "to start, and holds its passwords until it runs again"};
  }
  return {Error::Kind::CredentialStore, std::string("the keyring failed ") + std::string(doing) +
                                            ": " + (error ? error->message : "it gave no reason")};
}

// Made afresh for each answer rather than kept in a global: reads run on detached threads, which
// may still be answering while the process ends and destroys its globals.
Error locked() {
  return {Error::Kind::CredentialStore, "the keyring is locked, and wasn't unlocked"};
}

/// A service object that nobody else holds.
SecretService* open_service(GError** error) {
  return secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                  nullptr, error);
}

GHashTable* attributes_of(const std::string& account) {
  return secret_attributes_build(&password_schema, "account", account.c_str(), nullptr);
}

constexpr const char* service_name = "org.freedesktop.secrets";

/// The unique name on the bus of the keyring that answers as the Secret Service now, if any.
std::optional<std::string> service_owner(GDBusConnection* bus) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", service_name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  if (!reply) return std::nullopt;
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  return std::string(owner);
}

Error gone() {
  return {Error::Kind::CredentialStore, "the keyring stopped while it asked to be unlocked"};
}

/// The keyring's unlock prompt for one item, through the Secret Service's own calls to the keyring
/// that `service` found, and waited for on a main context of the calling thread's own until it
/// completes or that keyring leaves the bus: a keyring that stops or restarts never completes the
/// prompts of the one before.
class UnlockPrompt {
 public:
  explicit UnlockPrompt(SecretService* service)
      : bus_(g_dbus_proxy_get_connection(G_DBUS_PROXY(service))),
        owner_(g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service))),
        context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    // Signals come on this context, which only `run` turns.
    owner_changes_ = g_dbus_connection_signal_subscribe(
        bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", service_name, G_DBUS_SIGNAL_FLAGS_NONE, &UnlockPrompt::on_owner,
        this, nullptr);
  }

  ~UnlockPrompt() {
    g_dbus_connection_signal_unsubscribe(bus_, owner_changes_);
    if (completion_) g_dbus_connection_signal_unsubscribe(bus_, completion_);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    g_free(owner_);
  }

  UnlockPrompt(const UnlockPrompt&) = delete;
  UnlockPrompt& operator=(const UnlockPrompt&) = delete;

  /// Whether the item was unlocked.
  Result<bool> run(SecretItem* item) {
    // The keyring may have gone before the subscription began.
    const std::optional<std::string> owner = service_owner(bus_);
    if (!owner_ || !owner || *owner != owner_) return std::unexpected(gone());
    const gchar* const path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus_, owner_, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Unlock",
        g_variant_new("(@ao)", g_variant_new_objv(&path, 1)), G_VARIANT_TYPE("(aoo)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) return std::unexpected(keyring_error(error, "to unlock"));
    g_autoptr(GVariant) unlocked = nullptr;
    const gchar* prompt = nullptr;
    g_variant_get(reply, "(@ao&o)", &unlocked, &prompt);
    if (std::string_view(prompt) == "/") return g_variant_n_children(unlocked) > 0;

    completion_ = g_dbus_connection_signal_subscribe(
        bus_, owner_, "org.freedesktop.Secret.Prompt", "Completed", prompt, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &UnlockPrompt::on_completed, this, nullptr);
    g_autoptr(GVariant) shown = g_dbus_connection_call_sync(
        bus_, owner_, prompt, "org.freedesktop.Secret.Prompt", "Prompt", g_variant_new("(s)", ""),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!shown) return std::unexpected(gone_ ? gone() : keyring_error(error, "to unlock"));
    while (!completed_ && !gone_) g_main_context_iteration(context_, TRUE);
    if (!completed_) return std::unexpected(gone());
    return !dismissed_;
  }

 private:
  static void on_owner(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant*, gpointer self) {
    static_cast<UnlockPrompt*>(self)->gone_ = true;
  }

  static void on_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer self) {
    auto& prompt = *static_cast<UnlockPrompt*>(self);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) return;
    gboolean dismissed = TRUE;
    g_variant_get(parameters, "(bv)", &dismissed, nullptr);
    prompt.dismissed_ = dismissed;
    prompt.completed_ = true;
  }

  GDBusConnection* const bus_;
  gchar* const owner_;
  GMainContext* const context_;
  guint owner_changes_ = 0;
  guint completion_ = 0;
  bool gone_ = false;
  bool completed_ = false;
  bool dismissed_ = true;
};

/// Unlocks `item` through the keyring's prompt, should it be locked.
Result<> unlocked(SecretService* service, SecretItem* item,
                  const std::function<void()>& unlocking) {
  if (!secret_item_get_locked(item)) return {};
  unlocking();
  const Result<bool> opened = UnlockPrompt(service).run(item);
  if (!opened) return std::unexpected(opened.error());
  if (!*opened) return std::unexpected(locked());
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
      answer = std::unexpected(locked());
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
    if (!error) return std::unexpected(locked());
    return std::unexpected(keyring_error(error, "to keep the password"));
  }

  Result<> remove(const std::string& account) override {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = open_service(&error);
    // Without a keyring there is nothing to remove; one that has stopped still keeps the password.
    if (!service && means_no_keyring_at_all(error)) return {};
    if (!service) return std::unexpected(keyring_error(error, "to open"));
    g_autoptr(GHashTable) attributes = attributes_of(account);
    // Locked items too: one left in a locked collection would outlive what it belonged to.
    GList* found = secret_service_search_sync(service, &password_schema, attributes,
                                              SECRET_SEARCH_ALL, nullptr, &error);
    if (error) return std::unexpected(keyring_error(error, "to search"));
    Result<> removed;
    for (GList* each = found; each && removed; each = each->next) {
      auto* item = static_cast<SecretItem*>(each->data);
      removed = unlocked(service, item, [] {});
      if (removed && !secret_item_delete_sync(item, nullptr, &error))
        removed = std::unexpected(keyring_error(error, "to remove the password"));
    }
    g_list_free_full(found, g_object_unref);
    return removed;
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
