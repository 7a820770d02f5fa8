/*
 * Turns a runtime's requests to read the clipboard into a list, and hands each result back to the
 * runtime as an event.
 */
#include "weft/services/clipboard/pending_read.h"

#include <utility>

#include "weft/runtime/runtime.h"

namespace weft::clipboard {

void PendingRead::answer(std::optional<ClipboardContent> content, runtime::Runtime& runtime) const {
  if (const auto* id = std::get_if<std::uint64_t>(&purpose)) {
    runtime.handle(
        runtime::host_event::ClipboardRead{std::move(content).value_or(ClipboardContent()), *id});
  } else if (content) {
    runtime.handle(
        runtime::host_event::Pasted{std::move(*content), std::get<runtime::KeyPath>(purpose)});
  }
}

std::vector<PendingRead> pending_reads(runtime::ClipboardAsks& asks) {
  std::vector<PendingRead> reads;
  // The exchanges empty the requests, so a second call on them gives no reads.
  if (auto paste = std::exchange(asks.paste, std::nullopt)) {
    reads.push_back({std::move(paste->first), paste->second});
  }
  // These keep the default forms and so ask for all the content.
  for (const std::uint64_t id : std::exchange(asks.reads, {})) reads.push_back({id});
  return reads;
}

}  // namespace weft::clipboard
