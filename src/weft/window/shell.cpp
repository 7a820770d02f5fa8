/*
 * Carries the runtime's wishes to the desktop and the desktop's answers back. On each sync,
 * requests are taken out of HostRequests as they are handled, so none is carried out twice; then
 * the title, cursor, text input and help are brought in line with the output. The cursor and text
 * input last sent are remembered, so that the window hears only of changes. Menus and dialogs
 * answer later, through menu_closed and dialog_closed, unless cancel ends them first.
 */
#include "weft/window/shell.h"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "weft/runtime/frame_output.h"
#include "weft/runtime/runtime.h"
#include "weft/services/urls.h"

namespace weft::window {
namespace {

namespace command = runtime::host_command;
namespace told = runtime::host_event;

runtime::SystemAccent accent_of(std::optional<Color> color) {
  if (!color) return {};
  return {.light = *color, .dark = *color};
}

/// Answers whether that changed it.
template <class Value>
bool assign(Value& field, Value value) {
  return std::exchange(field, value) != value;
}

}  // namespace

Shell::Shell(platform::Platform& platform, runtime::Runtime& runtime, clipboard::Worker& clipboard,
             std::function<void()> wake)
    : platform_(platform), runtime_(runtime), clipboard_(runtime, clipboard, std::move(wake)) {
  // The runtime was made to leave them out of paint (`Settings::native_help`).
  if (platform.capabilities().native_tooltips) help_.emplace();
  // The opener keeps a reference to the platform, which must therefore outlive the runtime's use
  // of it.
  runtime.post(command::SetLinkOpener{[&platform](const open_url::Link& link) {
    if (const auto opened = open_url::open(link, platform); !opened)
      opened.error().report(link.url);
  }});
}

void Shell::set_window(platform::Window* window) {
  // Secure input and help are taken off the old window while window_ still points to it, so that
  // window must still be alive here.
  set_secure_input(false);
  if (help_ && window_) help_->clear(*window_);
  window_ = window;
  // Back to the defaults, so the next sync sends the new window whatever differs from them.
  cursor_ = {};
  text_input_ = {};
  if (window) measure_titlebar();
}

void Shell::apply_settings(std::optional<bool> dark) {
  const platform::Settings settings = platform_.settings();
  runtime_.post(command::SetDoubleClickInterval{settings.double_click_interval});
  runtime_.handle(told::AccentChanged{accent_of(settings.accent)});
  // A caller's choice of dark or light wins over the desktop's setting.
  runtime_.post(command::SetDark{dark.value_or(settings.dark)});
  runtime_.post(command::SetReducedMotion{settings.reduced_motion});
}

void Shell::measure_titlebar() {
  runtime_.post(command::SetTitlebarInset{window_->titlebar().inset});
}

bool Shell::sync(bool shown, bool in_sight, runtime::HostRequests& requests) {
  // Menus, dialogs and the clipboard are dealt with even when there is no window. The caller must
  // then pass false for `shown`, because opening a menu or dialog uses window_.
  const bool needs_frame = open_menu(shown, std::exchange(requests.popup, std::nullopt));
  open_dialog(shown, std::exchange(requests.file_dialog, std::nullopt));
  clipboard_.carry_out(std::exchange(requests.clipboard, {}));
  if (!window_) return needs_frame;

  const runtime::FrameOutput output = runtime_.output();
  const bool focused = in_sight && output.focused.value_or(false);
  if (const auto title = std::exchange(requests.title, std::nullopt)) window_->set_title(*title);
  sync_cursor(output, focused);
  sync_text_input(output, focused, std::exchange(requests.ime_reset, false));
  sync_help(output);
  return needs_frame;
}

void Shell::sync_help(const runtime::FrameOutput& output) {
  if (!help_) return;
  help_->sync(*window_, output.help, output.scale);
}

void Shell::sync_cursor(const runtime::FrameOutput& output, bool focused) {
  Cursor cursor = output.cursor;
  // A hidden cursor is honoured only while the window has focus; otherwise the default one is
  // shown, so the pointer doesn't vanish over a window that isn't in use.
  if (cursor.kind == Cursor::Hidden && !focused) cursor = {};
  if (assign(cursor_, cursor)) window_->set_cursor(cursor_);
}

void Shell::sync_text_input(const runtime::FrameOutput& output, bool focused, bool restart) {
  using Mode = platform::TextInput::Mode;
  const bool secret = focused && output.secure_input;
  // Secure input wins over an IME area, and without focus the mode is Off whatever the output
  // asks.
  const Mode mode = secret ? Mode::Secret : focused && output.ime_area ? Mode::Text : Mode::Off;

  // The assignment stands first so that it runs even on a restart, which sends the state again
  // though nothing changed.
  if (assign(text_input_, {mode, output.ime_area.value_or(Rect{})}) || restart) {
    window_->set_text_input(text_input_, restart);
  }
  set_secure_input(secret);
}

void Shell::set_secure_input(bool wanted) {
  // What is stored is the window's answer, not the wish. If it answers false to true, the two
  // still differ and the next sync asks again.
  if (window_ && wanted != secure_input_) secure_input_ = window_->set_secure_input(wanted);
}

// The result asks for another frame: true when a menu was opened, is waiting or was just cancelled
// because the window isn't shown.
bool Shell::open_menu(bool shown, std::optional<runtime::PopupShow> show) {
  // A menu that waits for its anchor to come to rest keeps the frames coming.
  if (!show && !runtime_.output().popup_waiting) return false;
  if (!shown) {
    runtime_.handle(told::PopupsCancelled{});
    return true;
  }
  if (show) window_->open_menu(show->menu, show->location, show->min_width, runtime_.output().dark);
  return true;
}

void Shell::open_dialog(bool shown, std::optional<runtime::PendingFileDialog> dialog) {
  if (!shown) {
    runtime_.handle(told::DialogRefused{"cannot open a file dialog while the window is hidden"});
    return;
  }
  if (!dialog) return;
  open_dialog_ = dialog->id;
  window_->open_dialog(dialog->kind, dialog->options);
}

void Shell::menu_closed(const std::optional<std::string>& id) {
  runtime_.handle(told::PopupClosed{id});
}

void Shell::dialog_closed(std::optional<std::string> path) {
  // Taking the id out means that a second close, or one that arrives after cancel, tells the
  // runtime nothing.
  if (const auto id = std::exchange(open_dialog_, std::nullopt)) {
    runtime_.handle(told::DialogClosed{*id, std::move(path)});
  }
}

void Shell::cancel(runtime::ClipboardAsks asks) {
  set_secure_input(false);
  if (window_) window_->close_menu_and_dialog();
  open_dialog_.reset();
  runtime_.handle(told::PopupsCancelled{});
  runtime_.handle(told::DialogsCancelled{});
  clipboard_.carry_out(std::move(asks));
}

}  // namespace weft::window
