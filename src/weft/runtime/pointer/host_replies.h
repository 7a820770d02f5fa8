#pragma once

#include "weft/runtime/input/action.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct HostRepliesNeeds {
  const Application& app_;
  HostOutbox& outbox_;
  ActionQueue& actions_;
};

/// The host's answers to pop-up menus and file dialogs.
class HostReplies : HostRepliesNeeds {
 public:
  explicit HostReplies(HostRepliesNeeds needs) : HostRepliesNeeds(needs) {}

  /// Answers whether a callback was waiting.
  bool run(const action::FileDialog& reply, el::Tx& tx);
};

}  // namespace weft::runtime
