#include "weft/services/clipboard/pending_read.h"

#include <utility>

#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/runtime.h"

namespace weft::clipboard {

void PendingRead::answer(std::optional<ClipboardContent> content, runtime::Runtime& runtime) const {
  if (const auto* id = std::get_if<std::uint64_t>(&purpose)) {
    runtime.actions().push(
        runtime::action::ClipboardReply{std::move(content).value_or(ClipboardContent()), *id});
  } else if (content) {
    runtime.actions().push(
        runtime::action::Paste{std::move(*content), std::get<runtime::KeyPath>(purpose)});
  }
}

std::vector<PendingRead> take_pending_reads(runtime::Runtime& runtime) {
  runtime::ClipboardRequests& requests = runtime.outbox().clipboard;
  std::vector<PendingRead> reads;
  if (const auto target = std::exchange(requests.paste, std::nullopt)) {
    reads.push_back({*target, paste_forms(runtime.tree(), runtime.keyboard_state(),
                                          runtime.application(), *target)});
  }
  for (const std::uint64_t id : std::exchange(requests.read_ids, {})) reads.push_back({id});
  return reads;
}

}  // namespace weft::clipboard
