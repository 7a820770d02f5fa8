#pragma once

#include <functional>
#include <optional>

#include "weft/platform/platform.h"
#include "weft/services/clipboard/client.h"
#include "weft/window/native_help.h"

namespace weft::runtime {
struct FrameOutput;
struct HostRequests;
struct PopupShow;
struct PendingFileDialog;
}  // namespace weft::runtime

namespace weft::window {

/// Keeps the desktop's side of a window in line with its runtime: the title, the cursor, the input
/// method, the keyboard's privacy while a password is typed, the desktop's own tooltips, the
/// clipboard, menus and dialogs.
class Shell {
 public:
  /// `wake` may be called from any thread, and asks for `receive`.
  Shell(platform::Platform& platform, runtime::Runtime& runtime, clipboard::Worker& clipboard,
        std::function<void()> wake);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell() { set_secure_input(false); }

  /// Null while there is none.
  void set_window(platform::Window* window);

  /// The desktop's preferences; `dark` overrides its appearance.
  void apply_settings(std::optional<bool> dark);
  void measure_titlebar();

  /// Carries out what the frames asked of the window besides its frame and closing, taking it out
  /// of `requests`, and keeps the desktop in line with the last frame. Answers whether that needs
  /// a frame: a callback has run, or a menu waits for its anchor to be laid out.
  bool sync(bool shown, bool in_sight, runtime::HostRequests& requests);
  /// Answers whether the clipboard had news.
  bool receive() { return clipboard_.receive(); }
  void menu_closed(const std::optional<std::string>& id);
  void dialog_closed(std::optional<std::string> path);
  /// Takes down menus and dialogs, and answers all their requests as dismissed; carries out what
  /// the frames still asked of the clipboard. Gives the keyboard back to the desktop.
  void cancel(runtime::ClipboardAsks asks);

 private:
  void sync_cursor(const runtime::FrameOutput& output, bool focused);
  /// With `restart`, the input method forgets what it was composing.
  void sync_text_input(const runtime::FrameOutput& output, bool focused, bool restart);
  void sync_help(const runtime::FrameOutput& output);
  void set_secure_input(bool wanted);
  bool open_menu(bool shown, std::optional<runtime::PopupShow> show);
  void open_dialog(bool shown, std::optional<runtime::PendingFileDialog> dialog);

  platform::Platform& platform_;
  runtime::Runtime& runtime_;
  clipboard::Client clipboard_;
  /// Where the desktop shows help itself.
  std::optional<NativeHelp> help_;
  platform::Window* window_ = nullptr;

  // What the desktop was last told.
  Cursor cursor_;
  platform::TextInput text_input_;
  bool secure_input_ = false;
  std::optional<std::uint64_t> open_dialog_;
};

}  // namespace weft::window
