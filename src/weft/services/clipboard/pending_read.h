#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "weft/services/clipboard/core.h"

namespace weft::runtime {
class Runtime;
struct ClipboardAsks;
}  // namespace weft::runtime

namespace weft::clipboard {

/// A read that a window is waiting for. It stays on the window's thread.
struct PendingRead {
  /// A paste's target, or the id of a handler's own read.
  std::variant<runtime::KeyPath, std::uint64_t> purpose;
  PasteForms forms = PasteForms::All;

  /// Queues the action. With nothing to read a paste gets none, and a handler empty content.
  void answer(std::optional<ClipboardContent> content, runtime::Runtime& runtime) const;
};

/// The paste first, then the handlers' reads in order.
std::vector<PendingRead> pending_reads(runtime::ClipboardAsks& asks);

}  // namespace weft::clipboard
