/*
 * Gives application code a fresh sink for its requests, then carries out those that need no frame
 * step. `open` fills the sink with the time, the held modifiers and a way to read the selection.
 * `latch` hands the immediate requests to the outbox, the stage, the focus, the text system or the
 * window environment, and `finish` merges the remainder into `pending`. The order inside `latch`
 * matters, because an early step can change how a later one acts.
 */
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

// Moving out of an optional would leave it engaged, so the request is exchanged for a fresh value.
// A second latch of the same sink then finds nothing to repeat.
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
  // The selection is read when the application asks for it, not when the sink is opened. The
  // reader holds a reference, so it must not outlive the selection model.
  tx.input.selection =
      el::SelectionRead([&selection = selection_] { return selection.snapshot(); });
  if (log_.tracing()) tx.requests.trace.emplace();
  return tx;
}

void Transactions::finish(el::Tx tx) {
  // Latching has to come first: merged into `pending`, the immediate requests would wait for a
  // frame step.
  latch(tx);
  pending.merge(std::move(tx));
}

// Uses the same comparisons as the latching code but changes nothing, so the two have to be kept
// in step. Asking for the current value is no change, nor is a blur while nothing has the focus.
bool Transactions::changes_settings(const el::Requests& requests) const {
  return (requests.blend_srgb && *requests.blend_srgb != env_.blend_srgb()) ||
         (requests.text_option && *requests.text_option != text_.smoothing().dilate) ||
         (requests.families && families_of(*requests.families) != text_.families()) ||
         (requests.blur && keyboard_.focus);
}

void Transactions::latch(el::Tx& tx) {
  inspector_.run_pick_reads(tx);

  el::Requests& requests = tx.requests;
  // Runs before `latch_window`, which reads the `instant` flag that stage requests set.
  latch_stage_requests(requests);
  outbox_.open_links(requests.links, HostOutbox::LinkKey(Passkey<Transactions>(lifecycle_)));
  latch_clipboard(requests);
  for (auto& popup : take(requests.popup_menus)) {
    outbox_.ask_popup(std::move(popup), HostOutbox::PopupKey(Passkey<Transactions>(lifecycle_)));
  }
  for (auto& anchor : take(requests.app_menus)) outbox_.ask_app_menu(std::move(anchor), key());
  for (auto& dialog : take(requests.file_dialogs)) latch_file_dialog(std::move(dialog));
  latch_settings(requests);
  // The ask is carried out by the commit, which must run even where the state is as it was.
  if (requests.focus_into)
    invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<Transactions>(lifecycle_)));
  if (take(requests.blur)) {
    if (keyboard_.focus) {
      focus_.clear_focus();
      invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<Transactions>(lifecycle_)));
    }
    // Emptied even when nothing has the focus; otherwise a focus requested earlier would outlive
    // the blur.
    keyboard_.requested_focus = {};
  }
  latch_window(requests);
  outbox_.flush_clipboard(key());
}

void Transactions::latch_stage_requests(el::Requests& requests) {
  if (requests.playground.empty()) return;
  // Set whether or not there is a stage. A window frame asked for in the same sink therefore loses
  // its transition too.
  requests.instant = true;
  std::vector<playground::Request> asked = take(requests.playground);
  // Without a stage the requests are dropped, since they have already been taken out of the sink.
  if (!app_.stage) return;
  app_.stage->request(std::move(asked));
  invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<Transactions>(lifecycle_)));
}

void Transactions::latch_clipboard(el::Requests& requests) {
  // The outbox gets a clear before a write, and both before a paste or a read, in whatever order
  // the application asked for them.
  if (take(requests.clear_clipboard)) outbox_.clear_clipboard(key());
  if (auto write = take(requests.clipboard_write))
    outbox_.write_clipboard(std::move(*write), key());
  if (take(requests.paste)) {
    // The target is fixed now, so that a paste arriving later can be compared with the focus of
    // that time.
    outbox_.ask_paste(paste_target(tree_, keyboard_),
                      HostOutbox::PasteKey(Passkey<Transactions>(lifecycle_)));
  }
  for (el::ClipboardRead& read : take(requests.clipboard_reads)) {
    outbox_.ask_clipboard_read(std::move(read), key());
  }
}

void Transactions::latch_file_dialog(file_dialog::Request request) {
  // The callback is registered before the checks, so a refusal has an id to answer to. It is
  // queued as an action like any result, and the callback is not run from here.
  const std::uint64_t id = outbox_.await_file_dialog(std::move(request.callback), key());

  const auto refuse = [&](std::string_view event, const char* message) {
    log_.trace({event});
    actions_.push(action::FileDialog{std::unexpected(file_dialog::FileDialogError{message}), id});
  };
  if (env_.overlay()) {
    refuse("file-dialog:overlay", "overlays cannot open file dialogs");
  } else if (outbox_.file_dialogs().pending) {
    refuse("file-dialog:busy", "a file dialog is already open");
  } else {
    log_.trace({"file-dialog:open:", to_string(request.kind)});
    outbox_.pend_file_dialog(PendingFileDialog{id, request.kind, std::move(request.options)},
                             key());
  }
}

void Transactions::latch_settings(el::Requests& requests) {
  if (const auto dilate = take(requests.text_option);
      dilate && *dilate != text_.smoothing().dilate) {
    // Starts from the current options, so that only `dilate` changes and the others survive.
    text::SmoothingOptions options = text_.smoothing();
    options.dilate = *dilate;
    text_.set_smoothing(options);
    invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<Transactions>(lifecycle_)));
  }
  if (const auto families = take(requests.families)) {
    text::choose_families(families_of(*families));
    // The choice is made outside this text system, which then takes it up. The fonts are marked as
    // changed only if it answers that it did.
    if (text_.follow_chosen())
      invalidation_.fonts_changed(Invalidation::FontsKey(Passkey<Transactions>(lifecycle_)));
  }
  if (const auto srgb = take(requests.blend_srgb); srgb && *srgb != env_.blend_srgb()) {
    env_.set_blend_srgb(*srgb, Passkey<Transactions>(lifecycle_));
    invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<Transactions>(lifecycle_)));
  }
}

void Transactions::latch_window(el::Requests& requests) {
  if (const auto request = take(requests.window_request)) outbox_.ask_window(*request, key());
  if (take(requests.minimize))
    outbox_.ask_minimize(HostOutbox::WindowKey(Passkey<Transactions>(lifecycle_)));
  if (auto title = take(requests.title)) outbox_.set_title(std::move(*title), key());

  if (auto frame = take(requests.frame_request)) {
    // A transition already in the request is discarded. A spring is set only if the request
    // animates, the sink is not instant and motion is not reduced; it comes from the sink's motion
    // override, or from a default one.
    frame->transition.reset();
    if (frame->animate && !requests.instant && !motion_.reduced_motion) {
      frame->transition = requests.motion.value_or(el::MotionOverride{}).spring;
    }
    outbox_.ask_frame(*frame, HostOutbox::WindowKey(Passkey<Transactions>(lifecycle_)));
  }
}

}  // namespace weft::runtime
