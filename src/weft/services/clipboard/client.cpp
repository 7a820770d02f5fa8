/*
 * Sends a frame's clipboard requests to the worker as closures and gathers the results in a shared
 * inbox, from which `receive` answers the waiting reads. Replies carry no identity and are matched
 * to reads by order alone, so a read must be queued in the order it was sent and get exactly one
 * reply, even an empty one.
 */
#include "weft/services/clipboard/client.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "weft/runtime/runtime.h"
#include "weft/services/clipboard/worker.h"

namespace weft::clipboard {

struct Client::Inbox {
  void note_secret_change() {
    secret_changed = true;
    wake();
  }

  void deliver(std::optional<ClipboardContent> content) {
    {
      // The lock ends before `wake`, so that a receiver running at once does not wait for it.
      const std::lock_guard lock(mutex);
      replies.push_back(std::move(content));
    }
    wake();
  }

  auto take_replies() {
    const std::lock_guard lock(mutex);
    return std::exchange(replies, {});
  }

  std::function<void()> wake;
  std::atomic<bool> secret_changed = false;
  std::mutex mutex;
  std::vector<std::optional<ClipboardContent>> replies;
};

Client::Client(runtime::Runtime& runtime, Worker& worker, std::function<void()> wake)
    : runtime_(runtime), worker_(worker), inbox_(std::make_shared<Inbox>()) {
  inbox_->wake = std::move(wake);
}

void Client::carry_out(runtime::ClipboardAsks asks) {
  if (asks.clear && worker_.started()) worker_.send(&Core::clear);
  if (auto& write = asks.write) {
    write->bind(worker_.route());
    worker_.send([write = std::move(*write), inbox = inbox_](Core& core) mutable {
      core.write(std::move(write), [inbox] { inbox->note_secret_change(); });
    });
  }
  for (PendingRead& read : pending_reads(asks)) {
    worker_.send(
        [forms = read.forms, inbox = inbox_](Core& core) { inbox->deliver(core.read(forms)); });
    waiting_.push_back(std::move(read));
  }
}

bool Client::receive() {
  // The exchange resets the flag, so several changes between two calls count as one.
  bool news = inbox_->secret_changed.exchange(false);
  for (std::optional<ClipboardContent>& content : inbox_->take_replies()) {
    waiting_.front().answer(std::move(content), runtime_);
    waiting_.pop_front();
    news = true;
  }
  return news;
}

}  // namespace weft::clipboard
