#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quillet_core/error.h"
#include "quillet_core/store/keyring_reads.h"
#include "quillet_core/store/mask_key.h"
#include "quillet_core/store/record_file.h"
#include "quillet_core/store/records.h"
#include "quillet_core/store/secret_store.h"

namespace quillet_core::store {

/// `QUILLET_HOME`, else "quillet" in the user's data folder.
Result<std::string> default_dir();

/// The user's saved connections, their passwords and the agent tokens. It does its own locking, and
/// every call sees what other threads and other processes have saved before it.
class Store {
 public:
  /// Creates the folder if needed. Fails if a file in it doesn't parse.
  static Result<std::shared_ptr<Store>> open(std::string dir, std::unique_ptr<SecretStore> secrets);
  static Result<std::shared_ptr<Store>> open_default();

  const std::string& dir() const { return dir_; }

  /// Reads both files again, whether or not they look changed.
  Result<> reload();

  /// In stored order.
  Result<Snapshot<ConnectionConfig>> connections();
  /// Whether no read or save in this process has replaced `snapshot`, taken from `connections`,
  /// since (`RecordFile::is_cached`).
  bool has_connections(const Snapshot<ConnectionConfig>& snapshot) {
    return connections_.is_cached(snapshot);
  }
  Result<std::optional<ConnectionConfig>> connection(ConnectionId id);
  /// Starts reading the connection's password from the keyring, which may wait on its unlock
  /// prompt; `why` names who asks, for the window to say while it waits. Holds up no other call.
  std::shared_ptr<PasswordRead> read_password(ConnectionId id, std::string why);
  /// `read_password`, waited for however long it takes, where a desktop without a keyring holds
  /// nothing.
  Result<std::optional<std::string>> password(ConnectionId id);
  KeyringReads& keyring() { return *keyring_; }

  /// Adds the record or replaces the one with its id. An empty password removes the stored one; no
  /// password leaves it alone.
  Result<> save_connection(const ConnectionConfig& config,
                           const std::optional<std::string>& password);
  /// As `save_connection`, except that a record already stored keeps its policy: what the
  /// connection's sheet saves, whose copy of the rules may be older than what another process has
  /// saved since. The rules change through `change_policy`.
  Result<> save_connection_settings(const ConnectionConfig& config,
                                    const std::optional<std::string>& password);
  Result<> delete_connection(ConnectionId id);
  Result<> set_policy(ConnectionId id, const quillet_policy::model::Policy& policy);
  /// Notes what the server of `opened` said it is, unless the record says so already or no
  /// longer leads to that server, having been deleted or pointed elsewhere.
  Result<> note_server_kind(const ConnectionConfig& opened, ServerKind kind);
  /// Applies `change` to the policy on disk, under the file's lock, and answers the policy as it
  /// was stored: so an edit changes only what it says, whatever another process saved meanwhile.
  Result<quillet_policy::model::Policy> change_policy(
      ConnectionId id, const std::function<void(quillet_policy::model::Policy&)>& change);

  /// The key of the hash mask, made the first time it is asked for. Agents never see it.
  Result<std::shared_ptr<const MaskKey>> mask_key();

  Result<Snapshot<AgentToken>> tokens();
  /// The tokens as this process last read or saved them (`RecordFile::read_known`): for a call
  /// whose token was checked since, nothing newer than that check would be found on disk but what
  /// another process saved after it.
  Result<Snapshot<AgentToken>> known_tokens() { return tokens_.read_known(); }
  Result<CreatedToken> create_agent_token(std::string name);
  Result<> revoke_agent_token(base::Uuid id);
  /// The unrevoked record of this token, or none; an error when the token file can't be read or
  /// the token can't be hashed, which `failed_checks` counts.
  Result<std::optional<AgentToken>> check_agent_token(std::string_view token);
  /// `check_agent_token`, where a failed check admits nobody.
  std::optional<AgentToken> verify_agent_token(std::string_view token);
  /// `check_agent_token` when it needs neither to read the token file nor to load the hashing
  /// module, nor to wait for another check, so that it can't block on the disk; none otherwise.
  std::optional<std::optional<AgentToken>> check_agent_token_at_once(std::string_view token);

  /// Moves each time a token check fails, and when one succeeds again, so that the window can say
  /// why agents are refused.
  std::uint64_t check_generation() const { return check_generation_; }
  /// Why the last token check failed, while no check has succeeded since.
  std::optional<Error> check_failure();
  /// Called, on the checking thread, when `check_generation` has moved.
  void on_check_change(std::function<void()> listener);

 private:
  Store(std::string dir, std::unique_ptr<SecretStore> secrets);
  /// Whether a record already stored takes the policy it is given or keeps its own.
  enum class StoredPolicy { Replaced, Kept };
  Result<> save(const ConnectionConfig& config, const std::optional<std::string>& password,
                StoredPolicy policy);

  const std::string dir_;
  const std::shared_ptr<SecretStore> secrets_;
  const std::shared_ptr<KeyringReads> keyring_;
  RecordFile<ConnectionConfig> connections_;
  RecordFile<AgentToken> tokens_;
  void note_check(const std::optional<Error>& failure);

  std::mutex mask_key_mutex_;
  std::shared_ptr<const MaskKey> mask_key_;

  std::atomic<std::uint64_t> check_generation_ = 0;
  std::mutex check_mutex_;
  std::optional<Error> check_failure_;
  std::function<void()> on_check_change_;
};

}  // namespace quillet_core::store
