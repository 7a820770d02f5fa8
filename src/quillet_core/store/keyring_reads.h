// Reading passwords from the keyring without being held by it. The keyring may make a read wait on
// its unlock prompt for as long as the prompt is up, and nothing can cut that wait short, so each
// read runs on a thread of its own: whoever asked may stop waiting at any time, its place free at
// once, while the read ends by itself and its answer goes to whoever still waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quillet_core/error.h"
#include "quillet_core/store/secret_store.h"

namespace quillet_core::store {

/// One read under way, which several askers of the same account's password share.
class PasswordRead {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  /// The keyring's answer, once it comes, by `deadline` (none: however long it takes) and unless
  /// `give_up` comes first. Past the deadline, a credential-store error that says the keyring
  /// didn't answer in time; after `give_up`, an error that says the wait was given up.
  Result<std::optional<std::string>> wait(Deadline deadline);
  /// Any thread: makes `wait` return at once.
  void give_up();
  /// Whether the keyring has answered: an error then is its own, not the wait's.
  bool answered();

 private:
  friend class KeyringReads;

  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<Result<std::optional<std::string>>> answer_;
  bool given_up_ = false;
};

/// Who asks the keyring for a password, while the keyring hasn't answered.
struct KeyringAsk {
  std::string account;
  /// Such as "an agent's call on shop", for the window to say why the keyring asks to be unlocked;
  /// empty for the window's own reads.
  std::string why;

  bool operator==(const KeyringAsk&) const = default;
};

/// The reads of one store. It outlives the store for as long as a read runs, so that a read may
/// end after the store, and the program, have let it go.
class KeyringReads : public std::enable_shared_from_this<KeyringReads> {
 public:
  explicit KeyringReads(std::shared_ptr<SecretStore> secrets) : secrets_(std::move(secrets)) {}

  /// Starts a read of `account`'s password, or joins the one under way. Any thread.
  std::shared_ptr<PasswordRead> start(const std::string& account, std::string why);

  /// Those waiting for a read that the keyring holds up while it asks to be unlocked, in the
  /// order they asked.
  std::vector<KeyringAsk> asks();
  /// Moves whenever `asks` changes.
  std::uint64_t generation() const { return generation_; }
  /// Called, on the thread that changed them, when `asks` have changed.
  void on_change(std::function<void()> listener);

 private:
  void finish(const std::string& account, const Result<std::optional<std::string>>& answer);
  void changed();

  const std::shared_ptr<SecretStore> secrets_;
  std::mutex mutex_;
  /// By account, those of the read under way; the askers hold them, and one that stops waiting
  /// lets its read go, so that askers who come and give up while a prompt stays up leave nothing.
  std::map<std::string, std::vector<std::weak_ptr<PasswordRead>>> under_way_;
  /// In the order they first asked, each reason once: the prompt stays up for each of them after
  /// its asker has stopped waiting.
  std::vector<KeyringAsk> asks_;
  /// The accounts whose reads wait for the keyring to be unlocked.
  std::set<std::string> unlocking_;
  std::atomic<std::uint64_t> generation_ = 0;
  std::function<void()> on_change_;
};

}  // namespace quillet_core::store
