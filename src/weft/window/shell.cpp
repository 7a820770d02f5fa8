#include "weft/window/shell.h"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "weft/runtime/frame/window_events.h"
#include "weft/runtime/input/host_replies.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/state/help_state.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/services/urls.h"

namespace weft::window {
namespace {

using runtime::HostReplies;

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
  if (platform.capabilities().native_tooltips) {
    help_.emplace();
    runtime.show_help_natively();
  }
  runtime.outbox().link_opener = [&platform](const open_url::Link& link) {
    if (const auto opened = open_url::open(link, platform); !opened)
      opened.error().report(link.url);
  };
}

void Shell::set_window(platform::Window* window) {
  set_secure_input(false);
  if (help_ && window_) help_->clear(*window_);
  window_ = window;
  cursor_ = {};
  text_input_ = {};
  if (window) measure_titlebar();
}

void Shell::apply_settings(std::optional<bool> dark) {
  const platform::Settings settings = platform_.settings();
  runtime::WindowEnv& env = runtime_.env();
  env.double_click_interval = settings.double_click_interval;
  runtime_.window().set_system_accent(accent_of(settings.accent));
  if (assign(env.dark, dark.value_or(settings.dark))) runtime_.invalidate();
  if (assign(env.system_reduced_motion, settings.reduced_motion)) runtime_.invalidate();
}

void Shell::measure_titlebar() {
  if (assign(runtime_.env().titlebar_inset, window_->titlebar().inset)) runtime_.invalidate();
}

bool Shell::sync(bool shown, bool in_sight) {
  const bool needs_frame = open_menu(shown, in_sight);
  open_dialog(shown);
  clipboard_.flush();
  if (!window_) return needs_frame;

  const bool focused = in_sight && runtime_.env().focused.value_or(false);
  sync_title();
  sync_cursor(focused);
  sync_text_input(focused);
  sync_help();
  return needs_frame;
}

void Shell::sync_help() {
  if (!help_) return;
  help_->sync(*window_, runtime_.help().regions, runtime_.env().scale);
}

void Shell::sync_title() {
  runtime::Title& title = runtime_.outbox().title;
  if (std::exchange(title.changed, false) && title.text) window_->set_title(*title.text);
}

void Shell::sync_cursor(bool focused) {
  Cursor cursor = runtime_.pointer().cursor();
  if (cursor.kind == Cursor::Hidden && !focused) cursor = {};
  if (assign(cursor_, cursor)) window_->set_cursor(cursor_);
}

void Shell::sync_text_input(bool focused) {
  using Mode = platform::TextInput::Mode;
  runtime::HostOutbox& outbox = runtime_.outbox();
  const runtime::KeyboardState& keyboard = runtime_.keyboard_state();
  const bool secret = focused && is_secure_input(runtime_.tree(), keyboard, keyboard.focus);
  const Mode mode = secret ? Mode::Secret : focused && outbox.ime_area ? Mode::Text : Mode::Off;

  const bool restart = std::exchange(outbox.ime_reset, false);
  if (assign(text_input_, {mode, outbox.ime_area.value_or(Rect{})}) || restart) {
    window_->set_text_input(text_input_, restart);
  }
  set_secure_input(secret);
}

void Shell::set_secure_input(bool wanted) {
  if (window_ && wanted != secure_input_) secure_input_ = window_->set_secure_input(wanted);
}

bool Shell::open_menu(bool shown, bool in_sight) {
  auto& replies = runtime_.replies();
  const auto& requests = runtime_.outbox().popups;
  if (requests.empty() || replies.popup_open()) return false;
  if (!shown) {
    replies.cancel_popups();
    return true;
  }

  const bool anchor_may_move =
      std::holds_alternative<std::string>(requests.front().anchor) && runtime_.layout_pending();
  if (in_sight && anchor_may_move) return true;
  if (const auto show = replies.take_popup()) {
    window_->open_menu(show->menu, show->location, show->min_width, runtime_.env().dark);
  }
  return true;
}

void Shell::open_dialog(bool shown) {
  auto& replies = runtime_.replies();
  if (!shown)
    return replies.refuse_file_dialog("cannot open a file dialog while the window is hidden");
  if (open_dialog_) return;
  if (const auto dialog = replies.take_file_dialog()) {
    open_dialog_ = dialog->id;
    window_->open_dialog(dialog->kind, dialog->options);
  }
}

void Shell::menu_closed(const std::optional<std::string>& id) {
  auto& replies = runtime_.replies();
  if (!replies.popup_open()) return;
  if (const auto resolved = replies.resolve_popup(id); !resolved) {
    fmt::print(stderr, "weft: {}\n", resolved.error());
    std::ignore = replies.resolve_popup(std::nullopt);
  }
}

void Shell::dialog_closed(std::optional<std::string> path) {
  if (const auto id = std::exchange(open_dialog_, std::nullopt)) {
    runtime_.replies().answer_file_dialog(*id, std::move(path));
  }
}

void Shell::cancel() {
  set_secure_input(false);
  if (window_) window_->close_menu_and_dialog();
  open_dialog_.reset();
  runtime_.replies().cancel_popups();
  runtime_.replies().cancel_file_dialogs();
  clipboard_.flush();
}

}  // namespace weft::window
