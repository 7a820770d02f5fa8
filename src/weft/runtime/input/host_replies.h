#pragma once

#include <expected>
#include <optional>
#include <string>

#include "weft/el/requests.h"
#include "weft/runtime/host/action.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct HostRepliesNeeds {
  const Lifecycle& lifecycle_;
  const Application& app_;
  InvalidationMarks& invalidation_;
  ActionQueue& actions_;
  HostOutbox& outbox_;
  EventSink& log_;
  const NodeTree& tree_;
  const PaintRecords& records_;
  const PointerState& pointer_;
  Transactions& transactions_;
  PointerRouter& router_;
};

/// Hands pop-up menus and file dialogs to the host, one of each at a time, and takes its answers.
/// Every request's callback runs once. Errors are readable messages.
class HostReplies : HostRepliesNeeds {
 public:
  using Result = std::expected<void, std::string>;

  explicit HostReplies(HostRepliesNeeds needs) : HostRepliesNeeds(needs) {}

  /// Opens the next menu, unless one is open. Requests that cannot be shown are reported on
  /// standard error and dismissed on the way. A host without menus may ignore the result.
  std::optional<PopupShow> take_popup();
  bool popup_open() const { return popup_open_; }
  /// Answers the first menu with an item's id, or dismisses it. After an error it stays as it was.
  Result resolve_popup(const std::optional<std::string>& id);
  /// The window is going away.
  void cancel_popups();

  /// The pending dialog, once. It stays pending while it is shown.
  std::optional<PendingFileDialog> take_file_dialog();
  /// Answers the pending dialog with an error: the host cannot show it.
  void refuse_file_dialog(std::string message);
  /// Answers the pending dialog with the chosen path, or as cancelled.
  Result resolve_file_dialog(std::optional<std::string> path);
  /// Answers a dialog that was taken earlier.
  void answer_file_dialog(std::uint64_t id, file_dialog::FileDialogResult result);
  /// The window is going away: runs every callback now.
  void cancel_file_dialogs();

  /// Answers whether a callback was waiting.
  bool run(const action::FileDialog& reply, el::Tx& tx);

 private:
  std::expected<PopupShow, std::string> place(const popup_menu::Request& request) const;
  void finish_popup(const std::optional<std::string>& id);
  bool deliver_next_dialog_result();
  Passkey<HostReplies> key() const { return Passkey<HostReplies>(lifecycle_); }

  bool popup_open_ = false;
};

}  // namespace weft::runtime
