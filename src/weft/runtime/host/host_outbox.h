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

#include "weft/el/drag_out.h"
#include "weft/el/tx.h"
#include "weft/runtime/host/requests.h"
#include "weft/runtime/host/titlebar.h"
#include "weft/runtime/tree/key_path.h"

namespace weft::runtime {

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
  /// Set for a clipboard that answers at once; called at the end of every latch.
  std::function<void()> flush;
};

/// One dialog at a time. Answers come back as `FileDialog` actions.
struct FileDialogRequests {
  std::optional<PendingFileDialog> pending;
  std::map<std::uint64_t, file_dialog::FileDialogReply> waiting;
  std::uint64_t last_id = 0;
};

/// What the runtime wants from its host. The host takes each request as it carries it out.
struct HostOutbox {
  Title title;
  std::optional<el::WindowRequest> window_request;
  bool minimize = false;
  std::optional<el::FrameRequest> frame_request;
  Titlebar titlebar;

  ClipboardRequests clipboard;
  std::deque<popup_menu::Request> popups;
  /// Makes the application's menus into a pop-up at an anchor. Without it they are never shown.
  std::function<popup_menu::Request(popup_menu::PopupAnchor)> app_menu;
  FileDialogRequests file_dialogs;

  std::optional<DragOutStart> drag_out;
  /// The other way: the host adds each drag that has finished.
  std::vector<DragOutEnd> drag_outcomes;

  /// Where the input method's window goes, in window points.
  std::optional<Rect> ime_area;
  /// The focus moved, so the input method should forget what it was composing.
  bool ime_reset = false;

  /// Without an opener, links are only recorded.
  std::function<void(const open_url::Link&)> link_opener;
  std::vector<std::string> recorded_links;

  /// Opens or records the links, and empties the list.
  void open_urls(std::vector<open_url::Link>& links);
};

}  // namespace weft::runtime
