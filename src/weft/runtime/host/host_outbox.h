#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/el/tx.h"
#include "weft/events/drag_out.h"
#include "weft/runtime/host/requests.h"
#include "weft/runtime/host/titlebar.h"
#include "weft/runtime/lifecycle.h"
#include "weft/runtime/tree/key_path.h"

namespace weft::runtime {

class ActionDispatcher;
class ActionLoop;
class FocusController;
class FrameStep;
class HostReplies;
class KeyDispatch;
class MotionApplier;
class PointerRouter;
class PressEffects;
class Runtime;
class SecondaryClicks;
class TextPainter;
class Transactions;

/// What handlers asked of the clipboard. Answers come back as `Paste` and `ClipboardReply` actions.
struct ClipboardRequests {
  bool clear = false;
  std::optional<clipboard::ClipboardWrite> write;
  /// The editable input that asked for a paste, or the empty path for the window.
  std::optional<KeyPath> paste;
  /// The reads that the host has not taken yet.
  std::vector<std::uint64_t> read_ids;

  std::map<std::uint64_t, el::ClipboardRead> waiting_reads;
  std::uint64_t last_read_id = 0;
  std::optional<CopiedPills> copied_pills;
};

/// One dialog at a time. Answers come back as `FileDialog` actions.
struct FileDialogRequests {
  std::optional<PendingFileDialog> pending;
  std::map<std::uint64_t, file_dialog::FileDialogReply> waiting;
  std::uint64_t last_id = 0;
};

/// What the runtime wants from its host, until the runtime hands it out at the end of a frame step
/// (or, for a press or a move, of the event) and the host's answers on their way back.
///
/// Each kind of request has its writer, whose key its mutators take: the latch, which carries out
/// what handlers asked for; the host edge, which carries out the host's commands and alone takes
/// requests out; the host replies, which show the host pop-up menus and file dialogs and take their
/// answers; and the parts that ask for something of their own (a press on the title bar, the
/// selection's menu, a paste key, a drag out, the input method's area and reset, the size of
/// content that sizes the window). Where several ask for one kind of thing, that kind has a key
/// that only they can make. Nothing is asked of the host while a commit runs, but for the size
/// that the motion apply finds and the input method's reset when a commit moves the focus.
class HostOutbox {
 public:
  /// Leave to ask for a pop-up menu: handlers, through the latch, and a secondary click on text,
  /// which opens the selection's menu.
  using PopupKey = SharedKey<struct PopupLeave, Transactions, SecondaryClicks>;

  /// Leave to ask for a paste: handlers, through the latch, and the key dispatch, which takes the
  /// paste key for a focused input.
  using PasteKey = SharedKey<struct PasteLeave, Transactions, KeyDispatch>;

  /// Leave to open links: the latch, and the frame step, which opens those that its actions asked
  /// for once it has painted.
  using LinkKey = SharedKey<struct LinkLeave, Transactions, FrameStep>;

  /// Leave to ask for a change of the window's frame, or to minimize it: handlers, through the
  /// latch, and the host edge, whose commands ask for the same.
  using WindowKey = SharedKey<struct WindowLeave, Transactions, Runtime>;

  // What waits for the host.

  const std::optional<std::string>& title() const { return title_.text; }
  /// The title changed since the host last took it.
  bool title_changed() const { return title_.changed; }
  std::optional<el::WindowRequest> window_request() const { return window_request_; }
  bool minimize() const { return minimize_; }
  const std::optional<el::FrameRequest>& frame_request() const { return frame_request_; }
  const Titlebar& titlebar() const { return titlebar_; }
  const ClipboardRequests& clipboard() const { return clipboard_; }
  /// The first is the one shown, or the next to show.
  const std::deque<popup_menu::Request>& popups() const { return popups_; }
  const FileDialogRequests& file_dialogs() const { return file_dialogs_; }
  const std::optional<DragOutStart>& drag_out() const { return drag_out_; }
  /// The drags that the host has finished, until the next frame step hands them to handlers.
  const std::vector<DragOutEnd>& drag_out_ends() const { return drag_out_ends_; }
  /// Where the input method's window goes, in window points.
  const std::optional<Rect>& ime_area() const { return ime_area_; }
  /// The focus moved, so the input method should forget what it was composing.
  bool ime_reset() const { return ime_reset_; }
  /// The links that were asked for without an opener.
  const std::vector<std::string>& recorded_links() const { return recorded_links_; }

  // The host edge's: how the host wants its requests, what it tells of the window, and taking
  // each request out.

  /// The title that the window is made with, unless the application has named it already.
  void start_title(std::string_view title, Passkey<Runtime> key);
  /// The height of the native title bar over the content, in points, at a primary press.
  void set_titlebar_band(float height, Passkey<Runtime> key);
  /// Makes the application's menus into a pop-up at an anchor; without it they are never shown.
  void set_app_menu(std::function<popup_menu::Request(popup_menu::PopupAnchor)> make,
                    Passkey<Runtime> key);
  /// Without an opener, links are only recorded.
  void set_link_opener(std::function<void(const open_url::Link&)> open, Passkey<Runtime> key);
  /// Called at the end of every latch, for a clipboard that answers at once; null for none.
  void set_clipboard_flush(std::function<void()> flush, Passkey<Runtime> key);
  void add_drag_out_end(DragOutEnd end, Passkey<Runtime> key);

  std::optional<std::string> take_title(Passkey<Runtime> key);
  std::optional<el::WindowRequest> take_window_request(Passkey<Runtime> key);
  bool take_minimize(Passkey<Runtime> key);
  std::optional<el::FrameRequest> take_frame_request(Passkey<Runtime> key);
  Titlebar::Gesture take_titlebar_gesture(Passkey<Runtime> key);
  std::optional<DragOutStart> take_drag_out(Passkey<Runtime> key);
  bool take_ime_reset(Passkey<Runtime> key);
  /// The clearing, the write and the reads; the paste is taken apart.
  ClipboardAsks take_clipboard(Passkey<Runtime> key);
  std::optional<KeyPath> take_paste(Passkey<Runtime> key);

  // The latch's, for what handlers asked for.

  void set_title(std::string title, Passkey<Transactions> key);
  /// Quitting outranks closing.
  void ask_window(el::WindowRequest request, Passkey<Transactions> key);
  void ask_app_menu(popup_menu::PopupAnchor anchor, Passkey<Transactions> key);
  /// Drops a secret that waits to be written, and the pills of the last copy.
  void clear_clipboard(Passkey<Transactions> key);
  void write_clipboard(clipboard::ClipboardWrite write, Passkey<Transactions> key);
  /// Answers the read's id.
  std::uint64_t ask_clipboard_read(el::ClipboardRead read, Passkey<Transactions> key);
  void flush_clipboard(Passkey<Transactions> key);
  /// Keeps the dialog's callback until its answer comes, and answers its id.
  std::uint64_t await_file_dialog(file_dialog::FileDialogReply callback, Passkey<Transactions> key);
  /// The dialog that the host is to show; none may be pending.
  void pend_file_dialog(PendingFileDialog dialog, Passkey<Transactions> key);

  // Each kind's that several ask for.

  void ask_popup(popup_menu::Request request, PopupKey key);
  void ask_paste(KeyPath target, PasteKey key);
  /// Opens or records the links, and empties the list.
  void open_links(std::vector<open_url::Link>& links, LinkKey key);
  /// Folded into the frame request that waits: the last size wins, and any may ask to centre.
  void ask_frame(const el::FrameRequest& request, WindowKey key);
  void ask_minimize(WindowKey key);

  // The host replies', which show what waits and take the answers.

  /// Takes the first menu out, once it is answered or cannot be shown.
  popup_menu::Request finish_popup(Passkey<HostReplies> key);
  /// Answers how many menus were dropped.
  std::size_t drop_popups(Passkey<HostReplies> key);
  /// The pending dialog, the first time it is asked for; it stays pending while it is shown.
  std::optional<PendingFileDialog> show_file_dialog(Passkey<HostReplies> key);
  /// The dialog is answered: it is no longer pending, if it was.
  void close_file_dialog(std::uint64_t id, Passkey<HostReplies> key);
  /// The callback of a dialog that was answered, once; none for an id that waits for nothing.
  std::optional<file_dialog::FileDialogReply> take_file_dialog_callback(std::uint64_t id,
                                                                        Passkey<HostReplies> key);
  /// Answers how many callbacks were dropped.
  std::size_t drop_file_dialogs(Passkey<HostReplies> key);

  // The rest have one writer each.

  /// A press on nothing: only a double click inside the title bar's band counts.
  void press_titlebar_empty(double now, Point point, double interval, Passkey<PressEffects> key);
  /// A press on an element that the view marked as title bar.
  void press_titlebar_region(double now, Point point, double interval, Passkey<PressEffects> key);
  /// The callback of a clipboard read, once; none for an id that waits for nothing.
  std::optional<el::ClipboardRead> take_clipboard_read(std::uint64_t id,
                                                       Passkey<ActionDispatcher> key);
  void start_drag_out(DragOutStart start, Passkey<PointerRouter> key);
  /// The drag out that the host has not taken yet, taken back.
  std::optional<DragOutStart> withdraw_drag_out(Passkey<PointerRouter> key);
  /// For the frame step that hands them to their handlers.
  std::vector<DragOutEnd> take_drag_out_ends(Passkey<ActionLoop> key);
  /// The focus moved: the input method forgets what it was composing, and its area until the next
  /// paint places it. A commit moves the focus in the tree that it is making, too.
  void reset_input_method(Passkey<FocusController> key);
  /// The host gave up the composition: the input method forgets it, keeping its area.
  void restart_input_method(Passkey<Runtime> key);
  /// Where paint placed the input method's window, or nowhere.
  void place_input_method(std::optional<Rect> area, Passkey<TextPainter> key);
  /// The window's content asks for its height, when a commit that sizes the window is applied.
  void ask_content_size(const el::FrameRequest& request, Passkey<MotionApplier> key);

 private:
  Title title_;
  std::optional<el::WindowRequest> window_request_;
  bool minimize_ = false;
  std::optional<el::FrameRequest> frame_request_;
  Titlebar titlebar_;

  ClipboardRequests clipboard_;
  std::function<void()> clipboard_flush_;
  std::deque<popup_menu::Request> popups_;
  std::function<popup_menu::Request(popup_menu::PopupAnchor)> app_menu_;
  FileDialogRequests file_dialogs_;

  std::optional<DragOutStart> drag_out_;
  std::vector<DragOutEnd> drag_out_ends_;

  std::optional<Rect> ime_area_;
  bool ime_reset_ = false;

  std::function<void(const open_url::Link&)> link_opener_;
  std::vector<std::string> recorded_links_;
};

}  // namespace weft::runtime
