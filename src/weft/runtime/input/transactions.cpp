#include "weft/runtime/input/transactions.h"

#include <algorithm>
#include <utility>

#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/input_time.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/stage.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/inspect/inspector.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/text/text_system.h"

namespace weft::runtime {
namespace {

template <class T>
T take(T& request) {
  return std::exchange(request, T{});
}

text::Families families_of(const el::FontFamilies& asked) {
  return {asked.text, asked.mono};
}

}  // namespace

bool has_frame_work(const el::Requests& requests) {
  return !requests.pick_reads.empty() || !requests.reveals.empty() ||
         !requests.bottom_requests.empty() || !requests.page_requests.empty() ||
         !requests.scroll_requests.empty() || !requests.keeps.empty() ||
         !requests.text_flights.empty() || !requests.launches.empty() || requests.select_request;
}

el::Tx Transactions::open() const {
  el::Tx tx;
  tx.input.time = input::time::current();
  tx.input.modifiers = keyboard_.modifiers;
  tx.input.selection =
      el::SelectionRead([&selection = selection_] { return selection.snapshot(); });
  if (log_.tracing()) tx.requests.trace.emplace();
  return tx;
}

void Transactions::finish(el::Tx tx) {
  latch(tx);
  pending.merge(std::move(tx));
}

bool Transactions::changes_settings(const el::Requests& requests) const {
  return (requests.blend_srgb && *requests.blend_srgb != env_.blend_srgb()) ||
         (requests.text_option && *requests.text_option != text_.smoothing().dilate) ||
         (requests.families && families_of(*requests.families) != text_.families()) ||
         (requests.blur && keyboard_.focus);
}

void Transactions::latch(el::Tx& tx) {
  inspector_.run_pick_reads(tx);

  el::Requests& requests = tx.requests;
  latch_stage_requests(requests);
  outbox_.open_urls(requests.links);
  latch_clipboard(requests);
  for (auto& popup : take(requests.popup_menus)) outbox_.popups.push_back(std::move(popup));
  for (auto& anchor : take(requests.app_menus)) {
    if (outbox_.app_menu) outbox_.popups.push_back(outbox_.app_menu(std::move(anchor)));
  }
  for (auto& dialog : take(requests.file_dialogs)) latch_file_dialog(std::move(dialog));
  latch_settings(requests);
  if (take(requests.blur)) {
    if (keyboard_.focus) {
      focus_.clear_focus();
      invalidation_.mark_dirty(Invalidation::ViewKey(lifecycle_));
    }
    keyboard_.requested_focus = {};
  }
  latch_window(requests);
  if (outbox_.clipboard.flush) outbox_.clipboard.flush();
}

void Transactions::latch_stage_requests(el::Requests& requests) {
  if (requests.playground.empty()) return;
  requests.instant = true;
  std::vector<playground::Request> asked = take(requests.playground);
  if (!app_.stage) return;
  app_.stage->request(std::move(asked));
  invalidation_.mark_dirty(Invalidation::ViewKey(lifecycle_));
}

void Transactions::latch_clipboard(el::Requests& requests) {
  ClipboardRequests& clipboard = outbox_.clipboard;
  if (take(requests.clear_clipboard)) {
    if (clipboard.write && clipboard.write->is_secret()) clipboard.write.reset();
    clipboard.clear = true;
    clipboard.copied_pills.reset();
  }
  if (requests.clipboard_write) {
    clipboard.copied_pills = CopiedPills::of(requests.clipboard_write->content);
    clipboard.write = take(requests.clipboard_write);
  }
  if (take(requests.paste)) clipboard.paste = paste_target(tree_, keyboard_);
  for (el::ClipboardRead& read : take(requests.clipboard_reads)) {
    const std::uint64_t id = ++clipboard.last_read_id;
    clipboard.waiting_reads.emplace(id, std::move(read));
    clipboard.read_ids.push_back(id);
  }
}

void Transactions::latch_file_dialog(file_dialog::Request request) {
  FileDialogRequests& dialogs = outbox_.file_dialogs;
  const std::uint64_t id = ++dialogs.last_id;
  dialogs.waiting.emplace(id, std::move(request.callback));

  const auto refuse = [&](std::string_view event, const char* message) {
    log_.trace({event});
    actions_.push(action::FileDialog{std::unexpected(file_dialog::FileDialogError{message}), id});
  };
  if (env_.overlay()) {
    refuse("file-dialog:overlay", "overlays cannot open file dialogs");
  } else if (dialogs.pending) {
    refuse("file-dialog:busy", "a file dialog is already open");
  } else {
    log_.trace({"file-dialog:open:", to_string(request.kind)});
    dialogs.pending = PendingFileDialog{id, request.kind, std::move(request.options)};
  }
}

void Transactions::latch_settings(el::Requests& requests) {
  if (const auto dilate = take(requests.text_option);
      dilate && *dilate != text_.smoothing().dilate) {
    text::SmoothingOptions options = text_.smoothing();
    options.dilate = *dilate;
    text_.set_smoothing(options);
    invalidation_.mark_dirty(Invalidation::ViewKey(lifecycle_));
  }
  if (const auto families = take(requests.families)) {
    text::choose_families(families_of(*families));
    if (text_.follow_chosen()) invalidation_.fonts_changed(Invalidation::FontsKey(lifecycle_));
  }
  if (const auto srgb = take(requests.blend_srgb); srgb && *srgb != env_.blend_srgb()) {
    env_.set_blend_srgb(*srgb, Passkey<Transactions>(lifecycle_));
    invalidation_.mark_dirty(Invalidation::ViewKey(lifecycle_));
  }
}

void Transactions::latch_window(el::Requests& requests) {
  outbox_.window_request = std::max(outbox_.window_request, take(requests.window_request));
  outbox_.minimize |= take(requests.minimize);
  if (auto title = take(requests.title)) outbox_.title.set(std::move(*title));

  if (auto frame = take(requests.frame_request)) {
    frame->transition.reset();
    if (frame->animate && !requests.instant && !motion_.reduced_motion) {
      frame->transition = requests.motion.value_or(el::MotionOverride{}).spring;
    }
    el::FrameRequest::fold(outbox_.frame_request, *frame);
  }
}

}  // namespace weft::runtime
