#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "weft/services/clipboard/pending_read.h"

namespace weft::clipboard {

class Worker;

/// Carries one window's clipboard requests to the worker, and the answers back as actions.
class Client {
 public:
  /// The worker calls `wake` when there is something to `receive`.
  Client(runtime::Runtime& runtime, Worker& worker, std::function<void()> wake);

  /// What a frame's requests asked of the clipboard, in this order: a clear, the write, the paste,
  /// the reads.
  void carry_out(runtime::ClipboardAsks asks);
  /// Answers whether a reply arrived or a secret's state changed.
  bool receive();

 private:
  struct Inbox;

  runtime::Runtime& runtime_;
  Worker& worker_;
  /// Shared with the requests, which may outlive the window.
  std::shared_ptr<Inbox> inbox_;
  /// Every read is answered, in order.
  std::deque<PendingRead> waiting_;
};

}  // namespace weft::clipboard
