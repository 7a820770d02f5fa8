#pragma once

#include <memory>
#include <optional>
#include <string>

#include "weft/services/clipboard/core.h"

namespace weft::runtime {
class Runtime;
struct ClipboardAsks;
}  // namespace weft::runtime

namespace weft::clipboard {

/// A clipboard in memory.
class Board : public Backend {
 public:
  /// As another application would. Nothing empties the board.
  void set(std::optional<ClipboardContent> content);
  const std::optional<ClipboardContent>& content() const { return content_; }

  std::optional<ChangeCount> change_count() override { return generation_; }
  std::expected<ChangeCount, std::string> write(const ClipboardWrite& write) override;
  bool clear(ChangeCount expected) override;
  std::optional<ClipboardContent> read(PasteForms forms) override;

  /// While set, every write fails with it.
  std::optional<std::string> failure;

 private:
  std::optional<ClipboardContent> content_;
  ChangeCount generation_ = 0;
};

/// Gives a runtime a `Board` in place of the desktop's clipboard, for as long as this lives.
/// Requests are answered as they are made, and secrets expire by the runtime's clock.
class MemoryClipboard {
 public:
  explicit MemoryClipboard(runtime::Runtime& runtime);
  MemoryClipboard(const MemoryClipboard&) = delete;
  MemoryClipboard& operator=(const MemoryClipboard&) = delete;
  ~MemoryClipboard();

  /// Moves its secrets' clocks on to the runtime's time; hosts call it after each frame. What is
  /// asked of it the runtime hands it at the end of each latch and each frame step, and it answers
  /// at once.
  void flush();

  Board board;

 private:
  void carry_out(runtime::ClipboardAsks asks);

  runtime::Runtime& runtime_;
  Core core_;
  /// Lets the routes of its secrets' slots know whether it is still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace weft::clipboard
