#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/el/requests.h"
#include "weft/events/clipboard.h"
#include "weft/events/events.h"
#include "weft/events/file_dialog.h"
#include "weft/events/physical_key.h"
#include "weft/events/popup_menu.h"
#include "weft/events/window_requests.h"

namespace weft::el {

using ClipboardRead = Reply<const clipboard::ClipboardContent&, Tx&>;

/// Everything handlers asked for. These survive `Tx::merge`.
struct Requests {
  // Carried out by the latch.
  std::vector<PickRead> pick_reads;
  std::optional<WindowRequest> window_request;
  bool minimize = false;
  std::vector<playground::Request> playground;
  std::vector<open_url::Link> links;
  bool clear_clipboard = false;
  std::optional<clipboard::ClipboardWrite> clipboard_write;
  bool paste = false;
  std::vector<ClipboardRead> clipboard_reads;
  std::vector<popup_menu::Request> popup_menus;
  std::vector<popup_menu::PopupAnchor> app_menus;
  std::vector<file_dialog::Request> file_dialogs;
  std::optional<bool> text_option;
  std::optional<FontFamilies> families;
  std::optional<bool> blend_srgb;
  bool blur = false;
  std::optional<std::string> title;
  std::optional<FrameRequest> frame_request;

  // Carried out around the next commit.
  std::vector<FlightRequest> text_flights;
  std::vector<FlightRequest> launches;
  std::vector<std::string> keeps;
  std::vector<ScrollReveal> reveals;
  std::vector<BottomRequest> bottom_requests;
  std::vector<PageRequest> page_requests;
  std::vector<ScrollRequest> scroll_requests;
  std::optional<SelectRequest> select_request;
  /// The key of the element that the next commit hands the keyboard into.
  std::optional<std::string> focus_into;
  /// Seconds from now.
  std::vector<double> wake_after;

  // How the next commit moves.
  std::optional<MotionOverride> motion;
  std::optional<weft_motion::Spring> color_spring;
  bool instant = false;
  /// The window is settling: no animation, no flights, and sticky viewports go to their ends.
  bool settle = false;
  /// Some row source's version has moved, so its mounted rows must be built again.
  bool rebuild_rows = false;

  /// Present only while a trace is recorded.
  std::optional<TraceCalls> trace;
};

/// The text selection that a handler sees, gathered when it first asks. Gathering may build
/// thousands of virtual rows, which most handlers never look at.
class SelectionRead {
 public:
  using Gather = std::function<std::shared_ptr<const TextSelection>()>;

  SelectionRead() = default;
  explicit SelectionRead(Gather gather) : gather_(std::move(gather)) {}

  /// Null while nothing is selected.
  const TextSelection* get() const;

 private:
  mutable Gather gather_;
  mutable std::shared_ptr<const TextSelection> selection_;
};

/// What the runtime tells a handler about the event it is handling.
struct InputContext {
  /// When the platform event happened, in seconds on the input clock.
  std::optional<double> time;
  Modifiers modifiers{};
  SelectionRead selection;
  /// The own key of the focused element.
  std::optional<std::string> focus_key;
  /// Set for the handler of a global shortcut.
  std::optional<std::string> activation_text;

  bool repeat = false;
  /// The key was replayed by the playground's stage.
  bool staged = false;
  PhysicalKey physical_code = PhysicalKey::None;
  /// What the key types without modifiers.
  std::optional<char32_t> base_char;

  Button button{};
  std::optional<PointerEvent> drop_point;
};

/// The effect sink handed to every handler. A handler changes the state directly and records here
/// whatever else should happen; the runtime carries that out afterwards.
class Tx {
 public:
  Tx();
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) noexcept;
  ~Tx();

  const Modifiers& modifiers() const { return input.modifiers; }
  /// The selection as the last commit left it. Gathered on the first call: a handler that changes
  /// the rows of a virtual list that the selection runs through should read it before that.
  const TextSelection* selection() const { return input.selection.get(); }

  // Motion of this handler's changes.
  void instant() { requests.instant = true; }
  void animate(weft_motion::Spring spring, std::optional<weft_motion::Anim> layout = {});
  void animate_colors(weft_motion::Spring spring) { requests.color_spring = spring; }
  void fly_text(std::string from, std::string to);
  void launch(std::string from, std::string to);
  /// The handler changed nothing that the view shows, so no commit is needed.
  void unchanged() { paint_only = true; }
  /// After raising the version of a virtual list's row source, and otherwise unchanged: its
  /// mounted rows are built again, and the view does not run for it.
  void rebuild_rows() { requests.rebuild_rows = paint_only = true; }

  // Scrolling.
  /// Holds an element still on screen across the next commit.
  void keep(std::string key);
  void reveal(std::string key);
  void reveal(ScrollReveal request);
  void scroll(ScrollRequest request);
  void scroll_to_bottom(std::string key, bool animate = false);
  void scroll_pages(std::string key, std::int64_t pages);

  // Selection and focus.
  void select_range(std::string key, std::size_t start, std::size_t end);
  void select_element(std::string key);
  void clear_selection();
  void blur() { requests.blur = true; }
  /// Hands the keyboard into the element of that key as the next commit shows it: to its selected
  /// item, else its first list, grid or tree, else its first other control. A later ask replaces
  /// an earlier one; an element that the commit doesn't show leaves the focus where it would go.
  void focus_into(std::string key) { requests.focus_into = std::move(key); }
  void pick(PickRead read);

  // Clipboard. A later write replaces an earlier one.
  void copy(std::string_view text);
  void copy_rich(clipboard::ClipboardContent content);
  std::shared_ptr<clipboard::Slot> copy_secret(std::string_view text, double clear_after_seconds);
  /// Takes this application's secret off the clipboard.
  void clear_clipboard() { requests.clear_clipboard = true; }
  void read_clipboard(ClipboardRead callback);
  /// Pastes into the focused input.
  void paste() { requests.paste = true; }

  // Menus, dialogs and links.
  void popup_menu(popup_menu::PopupMenu menu, popup_menu::PopupAnchor anchor,
                  popup_menu::PickReply pick);
  /// Pops up what a menu bar would hold: the application's menu items, Edit and Window, with
  /// their shortcuts. A pick runs the item as its shortcut would.
  void popup_app_menu(popup_menu::PopupAnchor anchor) {
    requests.app_menus.push_back(std::move(anchor));
  }
  void file_dialog(file_dialog::FileDialogKind kind, file_dialog::FileDialogOptions options,
                   file_dialog::FileDialogReply callback);
  void open_url(std::string url);

  // The window.
  void wake_after(double seconds);
  void set_title(std::string title);
  void resize_window(Size content_size, bool animate = false);
  void center_window();
  void minimize() { requests.minimize = true; }
  void close_window();
  void quit();
  void choose_families(std::string text, std::string mono);
  void set_blend_srgb(bool srgb) { requests.blend_srgb = srgb; }
  void set_text_option(bool on) { requests.text_option = on; }

  // Developer tooling.
  void open_playground();
  void open_playground_at(std::string story, std::optional<std::string> variant = {});
  void close_playground();
  void toggle_playground();
  void trace_event(std::string line);
  void trace_channel(std::string name, std::string label, float value);

  /// Takes over the requests of a later sink; everything else of `later` is dropped.
  void merge(Tx&& later);

  Requests requests;
  InputContext input;
  bool paint_only = false;
  /// Set by the frame step for a commit that only lays out again: heights change at once.
  bool relayout_only = false;
  /// The same for a live resize, which also keeps resting frames still.
  bool resize_only = false;
};

}  // namespace weft::el
