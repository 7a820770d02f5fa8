/*
 * Keeps clipboard content in memory and answers a runtime's requests from it. A callback posted to
 * the runtime passes each batch of requests to the core, which works on the board, and what is
 * read goes back to the runtime.
 */
#include "weft/services/clipboard/memory_clipboard.h"

#include <utility>

#include "weft/runtime/runtime.h"
#include "weft/services/clipboard/pending_read.h"

namespace weft::clipboard {

void Board::set(std::optional<ClipboardContent> content) {
  content_ = std::move(content);
  ++generation_;
}

std::expected<ChangeCount, std::string> Board::write(const ClipboardWrite& write) {
  if (failure) return std::unexpected(*failure);
  set(write.content);
  return generation_;
}

bool Board::clear(ChangeCount expected) {
  // Fails when anything was set since the expected count: if a write returned 1 and another set
  // made it 2, clear(1) leaves the board alone.
  if (expected != generation_) return false;
  set(std::nullopt);
  return true;
}

std::optional<ClipboardContent> Board::read(PasteForms forms) {
  if (!content_ || forms == PasteForms::All) return content_;
  const bool has_markup = content_->html || content_->rtf;
  const bool has_media = content_->image || !content_->files.empty();

  // Starts from the text alone, so images and files are left out. Content with no text reads as
  // nothing if it has only those, or markup that wasn't asked for.
  ClipboardContent content(content_->text.view());
  if (forms == PasteForms::Rich && has_markup) {
    content.html = content_->html;
    content.rtf = content_->rtf;
  } else if (content.text.empty() && (has_markup || has_media)) {
    return std::nullopt;
  }
  return content;
}

MemoryClipboard::MemoryClipboard(runtime::Runtime& runtime)
    : runtime_(runtime), core_(board, [&runtime] { return runtime.now(); }) {
  runtime.post(runtime::host_command::SetClipboardFlush{
      [this](runtime::ClipboardAsks asks) { carry_out(std::move(asks)); }});
}

MemoryClipboard::~MemoryClipboard() {
  runtime_.post(runtime::host_command::SetClipboardFlush{nullptr});
}

void MemoryClipboard::flush() {
  core_.tick();
}

void MemoryClipboard::carry_out(runtime::ClipboardAsks asks) {
  core_.tick();
  // The order matters: a read sees what the same batch cleared or wrote.
  if (asks.clear) core_.clear();
  if (auto& write = asks.write) {
    // The callback may outlive this object, and the weak pointer keeps it from reaching a
    // destroyed core.
    write->bind([alive = std::weak_ptr(alive_), this] {
      if (alive.lock()) core_.tick();
    });
    core_.write(std::move(*write));
  }
  for (const PendingRead& read : pending_reads(asks)) {
    read.answer(core_.read(read.forms), runtime_);
  }
}

}  // namespace weft::clipboard
