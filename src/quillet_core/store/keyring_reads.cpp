#include "quillet_core/store/keyring_reads.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "base/teardown.h"

namespace quillet_core::store {

Result<std::optional<std::string>> PasswordRead::wait(Deadline deadline) {
  std::unique_lock lock(mutex_);
  const auto ready = [&] { return answer_ || given_up_; };
  if (deadline) {
    done_.wait_until(lock, *deadline, ready);
  } else {
    done_.wait(lock, ready);
  }
  if (answer_) return *answer_;
  if (given_up_) return fail(Error::Kind::CredentialStore, "stopped waiting for the keyring");
  return fail(Error::Kind::CredentialStore,
              "the keyring didn't answer in time; it may be waiting to be unlocked");
}

void PasswordRead::give_up() {
  {
    const std::scoped_lock lock(mutex_);
    given_up_ = true;
  }
  done_.notify_all();
}

bool PasswordRead::answered() {
  const std::scoped_lock lock(mutex_);
  return answer_.has_value();
}

std::shared_ptr<PasswordRead> KeyringReads::start(const std::string& account, std::string why) {
  // Each asker waits on a read of its own, which it may give up alone; they share the keyring's
  // one answer.
  auto read = std::make_shared<PasswordRead>();
  std::unique_lock lock(mutex_);
  const auto [found, first] = under_way_.try_emplace(account);
  std::vector<std::weak_ptr<PasswordRead>>& readers = found->second;
  std::erase_if(readers,
                [](const std::weak_ptr<PasswordRead>& reader) { return reader.expired(); });
  readers.push_back(read);
  KeyringAsk ask{account, std::move(why)};
  const bool asked_anew = std::ranges::find(asks_, ask) == asks_.end();
  if (asked_anew) asks_.push_back(std::move(ask));
  const bool unlocking = unlocking_.contains(account);
  lock.unlock();
  if (asked_anew && unlocking) changed();
  if (first) {
    // Detached: the keyring's wait can't be cut short, and ends by itself. The thread holds only
    // this object and the keyring's module, which stays loaded; and, taken here so that no quit
    // comes between, the mark that keeps the process's teardown from running under it.
    std::thread([self = shared_from_this(), account,
                 unjoined = std::make_shared<base::UnjoinedThread>()] {
      const auto unlocking = [&] {
        {
          const std::scoped_lock marking(self->mutex_);
          self->unlocking_.insert(account);
        }
        self->changed();
      };
      self->finish(account, self->secrets_->get(account, unlocking));
    }).detach();
  }
  return read;
}

void KeyringReads::finish(const std::string& account,
                          const Result<std::optional<std::string>>& answer) {
  std::unique_lock lock(mutex_);
  const std::vector<std::weak_ptr<PasswordRead>> readers =
      std::move(under_way_.extract(account).mapped());
  std::erase_if(asks_, [&](const KeyringAsk& ask) { return ask.account == account; });
  const bool was_unlocking = unlocking_.erase(account) > 0;
  lock.unlock();
  for (const auto& reader : readers) {
    const auto read = reader.lock();
    if (!read) continue;
    {
      const std::scoped_lock answering(read->mutex_);
      read->answer_ = answer;
    }
    read->done_.notify_all();
  }
  if (was_unlocking) changed();
}

std::vector<KeyringAsk> KeyringReads::asks() {
  const std::scoped_lock lock(mutex_);
  std::vector<KeyringAsk> asks;
  std::ranges::copy_if(asks_, std::back_inserter(asks),
                       [&](const KeyringAsk& ask) { return unlocking_.contains(ask.account); });
  return asks;
}

void KeyringReads::on_change(std::function<void()> listener) {
  const std::scoped_lock lock(mutex_);
  on_change_ = std::move(listener);
}

void KeyringReads::changed() {
  ++generation_;
  std::function<void()> listener;
  {
    const std::scoped_lock lock(mutex_);
    listener = on_change_;
  }
  if (listener) listener();
}

}  // namespace quillet_core::store
