/*
 * Holds what the runtime asks of its host until the host takes it, and what the host offers or
 * reports back. A take empties its slot or clears its flag, so one ask is handed over once.
 * Clipboard reads and file dialogs have two halves: the ask goes out under an id, while the
 * callback waits here until an answer with that id extracts it. Nearly all methods demand that no
 * commit is running; `ask_content_size` demands the applying stage instead, and the two that reset
 * or restart the input method check neither.
 */
#include "weft/runtime/host/host_outbox.h"

#include <algorithm>
#include <utility>

#include "base/fatal.h"
#include "weft/edit/text_edit.h"

namespace weft::runtime {

std::optional<CopiedPills> CopiedPills::of(const clipboard::ClipboardContent& content) {
  // The search for the marker spares parsing HTML that holds no pill.
  if (!content.html || !content.html->view().contains("<span data-pill=")) return std::nullopt;
  CopiedPills copied{content.text, {}};
  for (edit::Pill& pill : edit::TextEdit::from_html(content.html->view()).pills()) {
    copied.pills.push_back({pill.range.start, pill.range.end, std::move(pill.label)});
  }
  // The marker can occur without yielding a pill, so a result that exists has at least one.
  if (copied.pills.empty()) return std::nullopt;
  return copied;
}

// The host edge's.

void HostOutbox::start_title(std::string_view title, Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("a host names its window outside a commit");
  title_.start(title);
}

void HostOutbox::set_titlebar_band(float height, Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("a press on the title bar arrives outside a commit");
  titlebar_.band_height = height;
}

void HostOutbox::set_app_menu(std::function<popup_menu::Request(popup_menu::PopupAnchor)> make,
                              Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("a host offers its menus outside a commit");
  app_menu_ = std::move(make);
}

void HostOutbox::set_link_opener(std::function<void(const open_url::Link&)> open,
                                 Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("a host offers to open links outside a commit");
  link_opener_ = std::move(open);
}

void HostOutbox::set_clipboard_flush(std::function<void()> flush, Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("a host offers its clipboard outside a commit");
  clipboard_flush_ = std::move(flush);
}

void HostOutbox::add_drag_out_end(DragOutEnd end, Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("a drag out ends outside a commit");
  // A list, since several drags may end before the action loop collects them.
  drag_out_ends_.push_back(std::move(end));
}

std::optional<std::string> HostOutbox::take_title(Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("the host takes what it is asked outside a commit");
  // Only the flag is cleared and the text stays, so a second take straight after it answers
  // nothing.
  if (!std::exchange(title_.changed, false)) return std::nullopt;
  return title_.text;
}

std::optional<el::WindowRequest> HostOutbox::take_window_request(Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("the host takes what it is asked outside a commit");
  return std::exchange(window_request_, std::nullopt);
}

bool HostOutbox::take_minimize(Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("the host takes what it is asked outside a commit");
  return std::exchange(minimize_, false);
}

std::optional<el::FrameRequest> HostOutbox::take_frame_request(Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("the host takes what it is asked outside a commit");
  return std::exchange(frame_request_, std::nullopt);
}

Titlebar::Gesture HostOutbox::take_titlebar_gesture(Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("the host takes what it is asked outside a commit");
  return titlebar_.take_gesture();
}

std::optional<DragOutStart> HostOutbox::take_drag_out(Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("the host takes what it is asked outside a commit");
  return std::exchange(drag_out_, std::nullopt);
}

bool HostOutbox::take_ime_reset(Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("the host takes what it is asked outside a commit");
  return std::exchange(ime_reset_, false);
}

ClipboardAsks HostOutbox::take_clipboard(Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("the host takes what it is asked outside a commit");
  // Only the ids of the reads leave; their callbacks stay in `waiting_reads` until
  // `take_clipboard_read`. A waiting paste is not part of this and has its own take.
  return {.clear = std::exchange(clipboard_.clear, false),
          .write = std::exchange(clipboard_.write, std::nullopt),
          .reads = std::exchange(clipboard_.read_ids, {})};
}

std::optional<KeyPath> HostOutbox::take_paste(Passkey<Runtime> key) {
  key.lifecycle().require_outside_commit("the host takes what it is asked outside a commit");
  return std::exchange(clipboard_.paste, std::nullopt);
}

// The latch's.

void HostOutbox::set_title(std::string title, Passkey<Transactions> key) {
  key.lifecycle().require_outside_commit("handlers name the window outside a commit");
  title_.set(std::move(title));
}

void HostOutbox::ask_window(el::WindowRequest request, Passkey<Transactions> key) {
  key.lifecycle().require_outside_commit("handlers close the window outside a commit");
  // A request that still waits is combined with the new one by `el::fold`, not simply overwritten.
  el::fold(window_request_, request);
}

void HostOutbox::ask_app_menu(popup_menu::PopupAnchor anchor, Passkey<Transactions> key) {
  key.lifecycle().require_outside_commit("handlers ask for menus outside a commit");
  // The menu is built now, at the time of asking, and queued with the other pop-ups. If the host
  // has offered no maker, the ask is dropped.
  if (app_menu_) popups_.push_back(app_menu_(std::move(anchor)));
}

void HostOutbox::clear_clipboard(Passkey<Transactions> key) {
  key.lifecycle().require_outside_commit("handlers clear the clipboard outside a commit");
  // A secret that the host has not yet taken is withdrawn. Any other waiting write stays, so one
  // `ClipboardAsks` can carry both a clear and a write.
  if (clipboard_.write && clipboard_.write->is_secret()) clipboard_.write.reset();
  clipboard_.clear = true;
  clipboard_.copied_pills.reset();
}

void HostOutbox::write_clipboard(clipboard::ClipboardWrite write, Passkey<Transactions> key) {
  key.lifecycle().require_outside_commit("handlers copy outside a commit");
  // The pills are read before the content is moved away below. A copy without pills stores an
  // empty value here, so those of an earlier copy do not linger beside new text.
  clipboard_.copied_pills = CopiedPills::of(write.content);
  clipboard_.write = std::move(write);
}

std::uint64_t HostOutbox::ask_clipboard_read(el::ClipboardRead read, Passkey<Transactions> key) {
  key.lifecycle().require_outside_commit("handlers read the clipboard outside a commit");
  // The id links the ask that the host takes to the callback kept here. The counter only goes up,
  // so a late answer does not reach a newer read.
  const std::uint64_t id = ++clipboard_.last_read_id;
  clipboard_.waiting_reads.emplace(id, std::move(read));
  clipboard_.read_ids.push_back(id);
  return id;
}

void HostOutbox::flush_clipboard(Passkey<Transactions> key) {
  key.lifecycle().require_outside_commit("the clipboard hears of a latch outside a commit");
  // Does nothing until the host has offered a flush.
  if (clipboard_flush_) clipboard_flush_();
}

std::uint64_t HostOutbox::await_file_dialog(file_dialog::FileDialogReply callback,
                                            Passkey<Transactions> key) {
  key.lifecycle().require_outside_commit("handlers ask for file dialogs outside a commit");
  const std::uint64_t id = ++file_dialogs_.last_id;
  // Only the callback is stored here. The dialog itself becomes pending through
  // `pend_file_dialog`, a separate step.
  file_dialogs_.waiting.emplace(id, std::move(callback));
  return id;
}

void HostOutbox::pend_file_dialog(PendingFileDialog dialog, Passkey<Transactions> key) {
  key.lifecycle().require_outside_commit("handlers ask for file dialogs outside a commit");
  // There is one slot, and a dialog keeps it after being shown, until it is closed by its id or
  // dropped. A caller must know that the slot is free.
  base::require(!file_dialogs_.pending, "a file dialog is shown only while none is pending");
  file_dialogs_.pending = std::move(dialog);
}

// Each kind's that several ask for.

void HostOutbox::ask_popup(popup_menu::Request request, PopupKey key) {
  key.lifecycle().require_outside_commit("a pop-up menu is asked for outside a commit");
  popups_.push_back(std::move(request));
}

void HostOutbox::ask_paste(KeyPath target, PasteKey key) {
  key.lifecycle().require_outside_commit("a paste is asked for outside a commit");
  // One slot: a later ask replaces the target of a paste that the host has not taken.
  clipboard_.paste = std::move(target);
}

void HostOutbox::open_links(std::vector<open_url::Link>& links, LinkKey key) {
  key.lifecycle().require_outside_commit("links are opened outside a commit");
  // The caller's list is emptied before the first opener runs, so a link added to it meanwhile
  // stays for a later call and does not disturb this loop.
  for (open_url::Link& link : std::exchange(links, {})) {
    if (link_opener_) {
      link_opener_(link);
    } else {
      // Without an opener the addresses are kept in order instead of being opened.
      recorded_links_.push_back(std::move(link.url));
    }
  }
}

void HostOutbox::ask_frame(const el::FrameRequest& request, WindowKey key) {
  key.lifecycle().require_outside_commit("the window's frame is asked for outside a commit");
  // Shares its slot with `ask_content_size`, so the host gets both in a single take.
  el::FrameRequest::fold(frame_request_, request);
}

void HostOutbox::ask_minimize(WindowKey key) {
  key.lifecycle().require_outside_commit("the window is minimized outside a commit");
  minimize_ = true;
}

// The host replies'.

popup_menu::Request HostOutbox::finish_popup(Passkey<HostReplies> key) {
  key.lifecycle().require_outside_commit("a pop-up menu is answered outside a commit");
  // Answers carry no id: they go to the menu that was asked for first. With A and B waiting, the
  // first answer finishes A and the next one B. An answer with no menu waiting breaks the
  // precondition.
  base::require(!popups_.empty(), "only a menu that waits is answered");
  popup_menu::Request first = std::move(popups_.front());
  popups_.pop_front();
  return first;
}

std::size_t HostOutbox::drop_popups(Passkey<HostReplies> key) {
  key.lifecycle().require_outside_commit("pop-up menus are dropped outside a commit");
  // The old queue is swapped out and counted, so the caller learns how many menus will get no
  // answer.
  return std::exchange(popups_, {}).size();
}

std::optional<PendingFileDialog> HostOutbox::show_file_dialog(Passkey<HostReplies> key) {
  key.lifecycle().require_outside_commit("a file dialog is shown outside a commit");
  std::optional<PendingFileDialog>& pending = file_dialogs_.pending;
  // The first call marks the dialog as shown and answers with it; further calls answer nothing
  // while the same dialog is pending.
  if (!pending || std::exchange(pending->shown, true)) return std::nullopt;
  // This is a copy. The original keeps the slot occupied while the dialog is open.
  return pending;
}

void HostOutbox::close_file_dialog(std::uint64_t id, Passkey<HostReplies> key) {
  key.lifecycle().require_outside_commit("a file dialog is answered outside a commit");
  std::optional<PendingFileDialog>& pending = file_dialogs_.pending;
  // An answer for another id leaves the slot alone: closing 3 while 4 is pending changes nothing.
  // The callback is not touched here; `take_file_dialog_callback` removes it.
  if (pending && pending->id == id) pending.reset();
}

std::optional<file_dialog::FileDialogReply> HostOutbox::take_file_dialog_callback(
    std::uint64_t id, Passkey<HostReplies> key) {
  key.lifecycle().require_outside_commit("a file dialog's answer is handled outside a commit");
  // Extracting removes the entry, so a callback is handed out once. An id that is unknown, already
  // answered or dropped gives nothing.
  auto waiting = file_dialogs_.waiting.extract(id);
  if (!waiting) return std::nullopt;
  return std::move(waiting.mapped());
}

std::size_t HostOutbox::drop_file_dialogs(Passkey<HostReplies> key) {
  key.lifecycle().require_outside_commit("file dialogs are dropped outside a commit");
  file_dialogs_.pending.reset();
  // Counts the callbacks that were waiting, not the pending dialog. `last_id` is kept, so a late
  // answer to a dropped dialog cannot match a newer one.
  return std::exchange(file_dialogs_.waiting, {}).size();
}

// The rest.

void HostOutbox::press_titlebar_empty(double now, Point point, double interval,
                                      Passkey<PressEffects> key) {
  key.lifecycle().require_outside_commit("a press on the title bar arrives outside a commit");
  titlebar_.press_empty(now, point, interval);
}

void HostOutbox::press_titlebar_region(double now, Point point, double interval,
                                       Passkey<PressEffects> key) {
  key.lifecycle().require_outside_commit("a press on the title bar arrives outside a commit");
  titlebar_.press_region(now, point, interval);
}

std::optional<el::ClipboardRead> HostOutbox::take_clipboard_read(std::uint64_t id,
                                                                 Passkey<ActionDispatcher> key) {
  key.lifecycle().require_outside_commit("a clipboard read is answered outside a commit");
  // Works as for file dialogs: the first answer to an id gets the callback, and a repeated one
  // gets nothing.
  auto waiting = clipboard_.waiting_reads.extract(id);
  if (!waiting) return std::nullopt;
  return std::move(waiting.mapped());
}

void HostOutbox::start_drag_out(DragOutStart start, Passkey<PointerRouter> key) {
  key.lifecycle().require_outside_commit("a drag out starts outside a commit");
  drag_out_ = std::move(start);
}

std::optional<DragOutStart> HostOutbox::withdraw_drag_out(Passkey<PointerRouter> key) {
  key.lifecycle().require_outside_commit("a drag out is withdrawn outside a commit");
  // Empties the same slot as `take_drag_out`, so whichever comes first gets the drag. An empty
  // answer means that nothing was left to withdraw, for instance because the host already has it.
  return std::exchange(drag_out_, std::nullopt);
}

std::vector<DragOutEnd> HostOutbox::take_drag_out_ends(Passkey<ActionLoop> key) {
  key.lifecycle().require_outside_commit("drags that ended are handled outside a commit");
  return std::exchange(drag_out_ends_, {});
}

void HostOutbox::reset_input_method(Passkey<FocusController> /*key*/) {
  // The area belongs to the input that had the focus, so it goes too, until paint places a new
  // one. `restart_input_method` raises the same flag but leaves the area as it is.
  ime_area_.reset();
  ime_reset_ = true;
}

void HostOutbox::restart_input_method(Passkey<Runtime> /*key*/) {
  ime_reset_ = true;
}

void HostOutbox::place_input_method(std::optional<Rect> area, Passkey<TextPainter> key) {
  key.lifecycle().require_outside_commit("paint places the input method outside a commit");
  // Overwrites even with an empty value, so a paint that passes no area clears the last one.
  ime_area_ = area;
}

void HostOutbox::ask_content_size(const el::FrameRequest& request, Passkey<MotionApplier> key) {
  // Runs inside a commit, unlike the other asks, because the size is requested while the commit is
  // being applied.
  key.lifecycle().require_committing(CommitStage::Applying,
                                     "content asks for its height when a commit is applied");
  el::FrameRequest::fold(frame_request_, request);
}

}  // namespace weft::runtime
