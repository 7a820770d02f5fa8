/*
 * Keeps connection records and agent tokens in two JSON files in one folder, and passwords in a
 * keyring under an account named after the connection's id. Reads hand out snapshots, while a
 * change runs as a callback inside the record file's update and looks its record up in the list
 * given there. A save or delete that touches both places reads the connections file first, then
 * changes the keyring, then the record. Token checks hash the token presented, compare it with the
 * stored hashes and report the outcome through note_check, which calls the registered listener.
 */
#include "quillet_core/store/store.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <sys/resource.h>

#include "base/folders.h"
#include "base/try.h"
#include "quillet_core/io.h"
#include "quillet_core/store/sha256.h"

namespace quillet_core::store {
namespace {

// Reading, saving and deleting a password must agree on this name: a changed prefix would leave
// passwords already stored out of reach.
std::string account_of(ConnectionId id) {
  return "conn:" + id.text();
}

std::string new_token() {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // The alphabet has 64 characters, so each is reached by exactly 4 of the 256 byte values; byte
  // 200, for instance, gives 200 % 64 = 8, an "I". With a length that didn't divide 256, the first
  // characters would come up more often.
  static_assert(256 % alphabet.size() == 0, "every character must be equally likely");
  std::array<std::uint8_t, 32> random;
  base::fill_random(random);
  std::string token = "qlt_";
  for (const std::uint8_t byte : random) token += alphabet[byte % alphabet.size()];
  return token;
}

/// Looks at every byte whatever the first difference, so the time taken tells nothing of where it
/// lies.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // Differing lengths end the comparison at once, so only the length shows in the time taken. Two
  // SHA-256 digests in hex are both 64 characters: eight words, with nothing left for the byte
  // loop.
  if (a.size() != b.size()) return false;
  // A word at a time: each check compares a digest with every stored token, and a volatile
  // access per byte made that a third of what admitting a request cost.
  volatile std::uint64_t difference = 0;
  std::size_t index = 0;
  for (; index + sizeof(std::uint64_t) <= a.size(); index += sizeof(std::uint64_t)) {
    std::uint64_t one = 0;
    std::uint64_t other = 0;
    // Copied, since the text needn't be aligned for a 64-bit read.
    std::memcpy(&one, a.data() + index, sizeof one);
    std::memcpy(&other, b.data() + index, sizeof other);
    // Differences are gathered with OR, so a later equal word can't clear an earlier mismatch. The
    // volatile keeps the compiler from leaving the loop early.
    difference = difference | (one ^ other);
  }
  for (; index < a.size(); ++index) {
    difference = difference | static_cast<unsigned char>(a[index] ^ b[index]);
  }
  return difference == 0;
}

/// The store gives the process the developer's passwords, from the keyring, and the hashes that
/// agents' tokens are checked against, so a process that opens it never leaves a core file: the
/// window reads a connection's password as it opens, before its agent server starts. The hard
/// limit goes too, so that nothing in the process raises it again. Its /proc entries stay
/// readable, which the updater's helper needs to find it.
void forbid_core_files() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// The iterator holds only until the vector changes, so callers use it within the same update
// callback.
Result<std::vector<ConnectionConfig>::iterator> find(std::vector<ConnectionConfig>& connections,
                                                     ConnectionId id) {
  const auto found = std::ranges::find(connections, id, &ConnectionConfig::id);
  if (found == connections.end()) return fail(Error::Kind::NotFound, "connection " + id.text());
  return found;
}

}  // namespace

Result<std::string> default_dir() {
  // QUILLET_HOME is taken as the folder itself, while the data folder gets a subfolder: "/data"
  // becomes "/data/quillet".
  if (auto home = base::environment_variable("QUILLET_HOME")) return *home;
  if (auto data = base::data_folder()) return *data + "/quillet";
  return fail(Error::Kind::Config, "there is no home folder; set QUILLET_HOME");
}

// Members are initialised in the order the class declares them, so dir_ and secrets_ must stay
// ahead of those built from them. The paths use dir_ because the parameter has been moved from by
// then.
Store::Store(std::string dir, std::unique_ptr<SecretStore> secrets)
    : dir_(std::move(dir)),
      secrets_(std::move(secrets)),
      keyring_(std::make_shared<KeyringReads>(secrets_)),
      connections_(dir_ + "/connections.json"),
      tokens_(dir_ + "/tokens.json") {}

Result<std::shared_ptr<Store>> Store::open(std::string dir, std::unique_ptr<SecretStore> secrets) {
  // This holds for the whole process and isn't undone when the store goes away.
  forbid_core_files();
  TRY(io(base::create_private_folders(dir)));
  std::shared_ptr<Store> store(new Store(std::move(dir), std::move(secrets)));
  // Reading both files here makes a damaged one fail the opening rather than some later call.
  TRY(store->reload());
  return store;
}

Result<std::shared_ptr<Store>> Store::open_default() {
  TRY_ASSIGN(std::string dir, default_dir());
  return open(std::move(dir), system_secret_store());
}

Result<std::shared_ptr<const MaskKey>> Store::mask_key() {
  // Held while the key is opened, so threads asking at the same time share one key. A failure
  // leaves mask_key_ empty, and the next call tries again.
  const std::scoped_lock lock(mask_key_mutex_);
  if (!mask_key_) {
    TRY_ASSIGN(mask_key_, MaskKey::open(dir_));
  }
  return mask_key_;
}

Result<> Store::reload() {
  // Both are forgotten before either is read, so a failure in the first file doesn't leave the
  // tokens' old copy in use.
  connections_.forget();
  tokens_.forget();
  TRY(connections_.read());
  TRY(tokens_.read());
  return {};
}

Result<Snapshot<ConnectionConfig>> Store::connections() {
  return connections_.read();
}

Result<std::optional<ConnectionConfig>> Store::connection(ConnectionId id) {
  TRY_ASSIGN(const auto all, connections());
  const auto found = std::ranges::find(*all, id, &ConnectionConfig::id);
  // An unknown id is an answer here, not the NotFound error that changing or deleting it gives.
  if (found == all->end()) return std::nullopt;
  return *found;
}

std::shared_ptr<PasswordRead> Store::read_password(ConnectionId id, std::string why) {
  return keyring_->start(account_of(id), std::move(why));
}

Result<std::optional<std::string>> Store::password(ConnectionId id) {
  auto password = read_password(id, "")->wait(std::nullopt);
  // The error is recognised by its exact text, so no_keyring has to arrive unaltered. Other
  // failures, such as a keyring left locked, stay errors and aren't taken for a missing password.
  if (!password && password.error().message == no_keyring) return std::nullopt;
  return password;
}

Result<> Store::save_connection(const ConnectionConfig& config,
                                const std::optional<std::string>& password) {
  return save(config, password, StoredPolicy::Replaced);
}

Result<> Store::save_connection_settings(const ConnectionConfig& config,
                                         const std::optional<std::string>& password) {
  return save(config, password, StoredPolicy::Kept);
}

Result<> Store::save(const ConnectionConfig& config, const std::optional<std::string>& password,
                     StoredPolicy policy) {
  // A damaged file is noticed before the old password is lost.
  TRY(connections_.read());
  if (password) {
    const std::string account = account_of(config.id);
    // An empty password is a request to remove, so it is never stored as an empty secret. If the
    // keyring refuses, the record isn't touched.
    TRY(password->empty() ? secrets_->remove(account) : secrets_->set(account, *password));
  }
  return connections_.update([&](std::vector<ConnectionConfig>& connections) -> Result<> {
    if (const auto existing = find(connections, config.id)) {
      // The old policy is moved out before the assignment overwrites the whole record, and put
      // back only for StoredPolicy::Kept. A new record takes the policy in config either way.
      quillet_policy::model::Policy stored = std::move((*existing)->policy);
      **existing = config;
      if (policy == StoredPolicy::Kept) (*existing)->policy = std::move(stored);
    } else {
      connections.push_back(config);
    }
    return {};
  });
}

Result<> Store::delete_connection(ConnectionId id) {
  // The password goes first: one that the keyring kept would outlive the record that names it,
  // where a record kept can be deleted again.
  TRY(connections_.read());
  // This succeeds when no password is stored, so a delete that failed after this step can be run
  // again. An id without a record gets as far as the update and ends there as NotFound.
  TRY(secrets_->remove(account_of(id)));
  return connections_.update([&](std::vector<ConnectionConfig>& connections) -> Result<> {
    TRY_ASSIGN(const auto existing, find(connections, id));
    connections.erase(existing);
    return {};
  });
}

// Replaces the whole policy, whatever it holds by then; an edit that builds on the stored rules
// belongs in change_policy.
Result<> Store::set_policy(ConnectionId id, const quillet_policy::model::Policy& policy) {
  TRY(change_policy(id, [&](quillet_policy::model::Policy& stored) { stored = policy; }));
  return {};
}

Result<> Store::note_server_kind(const ConnectionConfig& opened, ServerKind kind) {
  // True where there is nothing to note: another id, a record that now points at another database,
  // or a kind already known.
  const auto noted = [&](const ConnectionConfig& stored) {
    return stored.id != opened.id || !same_database(stored, opened) || stored.server_kind == kind;
  };
  TRY_ASSIGN(const auto all, connections());
  if (std::ranges::all_of(*all, noted)) return {};
  return connections_.update([&](std::vector<ConnectionConfig>& connections) -> Result<> {
    for (ConnectionConfig& stored : connections) {
      if (!noted(stored)) stored.server_kind = kind;
    }
    return {};
  });
}

Result<quillet_policy::model::Policy> Store::change_policy(
    ConnectionId id, const std::function<void(quillet_policy::model::Policy&)>& change) {
  quillet_policy::model::Policy changed;
  TRY(connections_.update([&](std::vector<ConnectionConfig>& connections) -> Result<> {
    TRY_ASSIGN(const auto existing, find(connections, id));
    change(existing->policy);
    // Copied inside the callback, so the answer is the policy this call produced and not one that
    // a later change left. A failed update returns before it is handed out.
    changed = existing->policy;
    return {};
  }));
  return changed;
}

Result<Snapshot<AgentToken>> Store::tokens() {
  return tokens_.read();
}

Result<CreatedToken> Store::create_agent_token(std::string name) {
  CreatedToken created{.secret = new_token()};
  // Hashed before the file is touched, so a failure here adds no record. The record carries only
  // the hash; the token itself leaves in the answer and can't be recovered from the store.
  TRY_ASSIGN(std::string secret_hash, sha256_hex(created.secret));
  created.record = {.id = base::Uuid::random(),
                    .name = std::move(name),
                    .created_at = base::UtcTime::now(),
                    .secret_hash = std::move(secret_hash)};
  TRY(tokens_.update([&](std::vector<AgentToken>& tokens) -> Result<> {
    tokens.push_back(created.record);
    return {};
  }));
  return created;
}

Result<> Store::revoke_agent_token(base::Uuid id) {
  return tokens_.update([&](std::vector<AgentToken>& tokens) -> Result<> {
    const auto found = std::ranges::find(tokens, id, &AgentToken::id);
    if (found == tokens.end()) return fail(Error::Kind::NotFound, "token " + id.text());
    // The record is marked, not erased, so it stays in the list and checks pass over it. Revoking
    // it twice succeeds.
    found->revoked = true;
    return {};
  });
}

Result<std::optional<AgentToken>> Store::check_agent_token(std::string_view token) {
  auto all = tokens();
  // Without the tokens there is nothing to compare with, so the hashing is skipped and the empty
  // result only fills the place; the test below reports the file's error first.
  auto hash = all ? sha256_hex(token) : Result<std::string>();
  if (!all || !hash) {
    Error failure = !all ? all.error() : hash.error();
    note_check(failure);
    return std::unexpected(std::move(failure));
  }
  // The check counts as working once the tokens are read and the hash made. A token that matches
  // nothing is refused without being noted as a failure.
  note_check(std::nullopt);
  for (const AgentToken& record : **all) {
    if (!record.revoked && equal_in_constant_time(record.secret_hash, *hash)) return record;
  }
  return std::nullopt;
}

std::optional<AgentToken> Store::verify_agent_token(std::string_view token) {
  return check_agent_token(token).value_or(std::nullopt);
}

std::optional<std::optional<AgentToken>> Store::check_agent_token_at_once(std::string_view token) {
  const auto all = tokens_.read_if_current();
  const auto hash = all ? sha256_hex_if_loaded(token) : std::nullopt;
  // The outer none means that no answer can be given without waiting, and the caller has to turn
  // to check_agent_token. It says nothing about the token.
  if (!hash) return std::nullopt;
  note_check(std::nullopt);
  for (const AgentToken& record : **all) {
    if (!record.revoked && equal_in_constant_time(record.secret_hash, *hash)) {
      return std::optional(record);
    }
  }
  // An outer value holding an empty inner one: the token was checked and refused. Returning
  // std::nullopt here would read as not checked.
  return std::optional<AgentToken>();
}

void Store::note_check(const std::optional<Error>& failure) {
  std::function<void()> listener;
  {
    const std::scoped_lock lock(check_mutex_);
    // A success after a success changes nothing and stays quiet. For success, failure, failure,
    // success the generation moves three times: at both failures and at the recovery.
    if (!failure && !check_failure_) return;
    check_failure_ = failure;
    ++check_generation_;
    listener = on_check_change_;
  }
  // Called with the lock released, since a listener that asks for check_failure takes the same
  // mutex and would deadlock. A listener replaced meanwhile may therefore still get this one call.
  if (listener) listener();
}

std::optional<Error> Store::check_failure() {
  const std::scoped_lock lock(check_mutex_);
  return check_failure_;
}

void Store::on_check_change(std::function<void()> listener) {
  const std::scoped_lock lock(check_mutex_);
  on_check_change_ = std::move(listener);
}

}  // namespace quillet_core::store
