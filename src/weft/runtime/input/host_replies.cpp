/*
 * Passes queued pop-up menus and file dialogs to the host and brings the answers back to the
 * application's callbacks. A menu's answer runs its callback at once, in a transaction of its own.
 * A dialog's answer is queued as an action instead, and `run` calls the callback when that action
 * is handled; only when the window goes away are the queued answers delivered directly.
 * `popup_open_` keeps a second menu from being handed out until the first is finished.
 */
#include "weft/runtime/input/host_replies.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "base/debug_quoted.h"
#include "base/try.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/input/transactions.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {
namespace {

/// A callback may answer each cancellation with a new request.
constexpr int kMaxCancellations = 64;

// Looks at the menu's own entries only; an item inside a submenu does not count.
bool has_top_level_item(const popup_menu::PopupMenu& menu, const std::string& id) {
  return std::ranges::any_of(menu.entries, [&](const popup_menu::Entry& entry) {
    const auto* item = std::get_if<popup_menu::PopupItem>(&entry.value);
    return item && item->id == id;
  });
}

}  // namespace

std::optional<PopupShow> HostReplies::take_popup() {
  // Dismissing a refused menu runs its callback, which may queue another bad one, hence the limit.
  // After 64 refusals the call gives up and leaves the rest queued for the next call.
  for (int refused = 0; !popup_open_ && !outbox_.popups().empty() && refused < kMaxCancellations;
       ++refused) {
    auto show = place(outbox_.popups().front());
    if (!show) {
      fmt::print(stderr, "weft: pop-up menu: {}\n", show.error());
      finish_popup(std::nullopt);
      continue;
    }
    popup_open_ = true;
    log_.trace({"popup-menu:open"});
    // The menu takes the pointer, and the window will see neither a release nor a leave.
    if (pointer_.engaged()) {
      router_.cancel_pointer();
      invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<HostReplies>(lifecycle_)));
    }
    return std::move(*show);
  }
  return std::nullopt;
}

std::expected<PopupShow, std::string> HostReplies::place(const popup_menu::Request& request) const {
  TRY(request.menu.validate());
  // A copy, so that dropping the selection below leaves the queued request as it was asked for.
  PopupShow show{request.menu};
  std::optional<std::string>& selected = show.menu.selected;
  // Must precede the placing below, which depends on whether a selection remains.
  if (selected && !has_top_level_item(show.menu, *selected)) selected.reset();

  if (const Point* point = std::get_if<Point>(&request.anchor)) {
    show.location = *point;
    return show;
  }
  const std::string& key = std::get<std::string>(request.anchor);
  const auto anchor = tree_.find_named(key);
  const auto box = anchor ? records_.drawn_box(tree_, *anchor) : std::nullopt;
  if (!box) return std::unexpected("no element keyed " + base::debug_quoted(key) + " to anchor to");
  // With a selected item the menu starts at the anchor's top edge, otherwise under it: for a box
  // from y 100 to 120, that is 100 or 120.
  show.location = {box->x, selected ? box->y : box->bottom()};
  show.min_width = box->width;
  return show;
}

// Every check comes before `finish_popup`, so a wrong or disabled id neither removes the request
// nor runs its callback.
HostReplies::Result HostReplies::resolve_popup(const std::optional<std::string>& id) {
  if (outbox_.popups().empty()) return std::unexpected("no pop-up menu is open");
  if (id) {
    const popup_menu::PopupItem* item = outbox_.popups().front().menu.find(*id);
    const std::string quoted = base::debug_quoted(*id);
    if (!item) return std::unexpected("the pop-up menu has no item " + quoted);
    if (!item->enabled) return std::unexpected("pop-up menu item " + quoted + " is disabled");
  }
  finish_popup(id);
  return {};
}

// There must be a queued menu, which each caller checks first. The request is removed and
// `popup_open_` cleared before the callback runs, so the callback finds this menu finished and may
// ask for another.
void HostReplies::finish_popup(const std::optional<std::string>& id) {
  // The id may belong to the request.
  const std::optional<std::string> picked = id;
  const popup_menu::PickReply pick = outbox_.finish_popup(key()).pick;
  popup_open_ = false;
  log_.trace({picked ? "popup-menu:pick:" : "popup-menu:cancel", picked.value_or("")});

  el::Tx tx = transactions_.open();
  if (pick) pick(app_.states(), picked, tx);
  transactions_.finish(std::move(tx));
  invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<HostReplies>(lifecycle_)));
}

void HostReplies::cancel_popups() {
  // The queue is read anew on each pass, so menus that the callbacks ask for meanwhile are
  // cancelled too, up to the limit.
  for (int pass = 0; pass < kMaxCancellations && !outbox_.popups().empty(); ++pass) {
    finish_popup(std::nullopt);
  }
  if (outbox_.popups().empty()) return;
  // The dropping happens while this message's arguments are evaluated; without the call, the menus
  // would stay queued.
  fmt::print(stderr,
             "weft: pop-up menu callbacks kept asking for menus while their window went away; "
             "dropping {}\n",
             outbox_.drop_popups(key()));
}

std::optional<PendingFileDialog> HostReplies::take_file_dialog() {
  return outbox_.show_file_dialog(key());
}

void HostReplies::refuse_file_dialog(std::string message) {
  const std::optional<PendingFileDialog>& pending = outbox_.file_dialogs().pending;
  if (!pending) return;
  // `pending` refers to the outbox's own state, which closing the dialog changes. The id is passed
  // by value and outlives that.
  answer_file_dialog(pending->id,
                     std::unexpected(file_dialog::FileDialogError{std::move(message)}));
}

HostReplies::Result HostReplies::resolve_file_dialog(std::optional<std::string> path) {
  const std::optional<PendingFileDialog>& pending = outbox_.file_dialogs().pending;
  if (!pending) return std::unexpected("no file dialog is open");
  answer_file_dialog(pending->id, std::move(path));
  return {};
}

// Closes the dialog first and only queues the answer. No callback runs here, so a host may call
// this without application code running inside the call.
void HostReplies::answer_file_dialog(std::uint64_t id, file_dialog::FileDialogResult result) {
  outbox_.close_file_dialog(id, key());
  actions_.push(action::FileDialog{std::move(result), id});
}

// A reply whose id has no callback waiting answers false and leaves `tx` alone. An empty callback
// still counts as one that was waiting.
bool HostReplies::run(const action::FileDialog& reply, el::Tx& tx) {
  const auto callback = outbox_.take_file_dialog_callback(reply.id, key());
  if (!callback) return false;
  // The result nests two cases: an error, or an optional path whose absence means that the user
  // cancelled.
  log_.trace({"file-dialog:answer:", !reply.result ? "error" : *reply.result ? "path" : "cancel"});
  if (*callback) (*callback)(app_.states(), reply.result, tx);
  return true;
}

void HostReplies::cancel_file_dialogs() {
  const FileDialogRequests& dialogs = outbox_.file_dialogs();
  // Each pass cancels the pending dialog, if any, and delivers one queued answer. With one answer
  // already queued and one dialog pending, and callbacks that ask for nothing more, the first two
  // passes deliver the two answers and the third finds none and returns.
  for (int pass = 0; pass < kMaxCancellations; ++pass) {
    if (dialogs.pending) answer_file_dialog(dialogs.pending->id, std::nullopt);
    if (!deliver_next_dialog_result()) return;
  }
  if (dialogs.waiting.empty()) return;
  fmt::print(stderr,
             "weft: file dialog callbacks kept asking for dialogs while their window went away; "
             "dropping {}\n",
             outbox_.drop_file_dialogs(key()));
  actions_.take_kind<action::FileDialog>();
}

/// Answers whether one was queued.
bool HostReplies::deliver_next_dialog_result() {
  const std::optional<Queued> first = actions_.take_first<action::FileDialog>();
  if (!first) return false;

  el::Tx tx = transactions_.open();
  run(std::get<action::FileDialog>(first->action), tx);
  transactions_.finish(std::move(tx));
  // Marked even if `run` found no callback, since its answer is not looked at here.
  invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<HostReplies>(lifecycle_)));
  return true;
}

}  // namespace weft::runtime
