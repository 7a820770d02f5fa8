/*
 * Fills in the interaction side of an element: keyboard and focus settings go into its focus
 * record, pointer, paste, drop, canvas and watcher settings into its handlers record. Each builder
 * writes into the element it is called on and returns that same element as an rvalue, so calls
 * chain without making a second element. A repeated call replaces the earlier value instead of
 * adding to it. Nothing is invoked here: the handlers are moved in and stored. The file also holds
 * two queries over the stored records, one that sorts dropped paths and one that tells whether the
 * element reacts to the pointer.
 */
#include <algorithm>

#include "base/ascii.h"
#include "weft/el/el_data.h"

namespace weft::el {
namespace {

/// What follows the file name's last dot; a leading dot starts no extension.
std::optional<std::string_view> extension_of(std::string_view path) {
  // Without a slash `rfind` gives `npos`, and adding 1 wraps it to 0, so the whole path is the
  // name. Cutting the directories off first keeps a dot in a folder name, as in "v1.2/readme",
  // from counting.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  // A dot at position 0 is a hidden file such as ".profile", which has no extension. A trailing
  // dot, as in "notes.", does have one: the empty string.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // Only the last part counts: "a.tar.gz" gives "gz". The result is a view into `path` and lives
  // no longer than it.
  return name.substr(dot + 1);
}

}  // namespace

// Puts every path into exactly one of the two lists and keeps the given order within each.
DropSpec::Split DropSpec::split(const std::vector<std::string>& paths) const {
  Split split;
  for (const std::string& path : paths) {
    // Without `on_drop_files` all paths are rejected, whatever the filter says. With it, an absent
    // filter accepts everything.
    const bool accepted = on_drop_files && (!accepts || accepts(path));
    (accepted ? split.accepted : split.rejected).push_back(path);
  }
  return split;
}

// Tests `drop` and `canvas` as whole records, not the handlers inside them. Keyboard, copy, paste,
// window focus and layout watchers are not counted.
bool Handlers::has_any_handler() const {
  return on_press || on_double_press || on_secondary_press || on_hover || on_hover_change ||
         on_pointer_move || on_drag || drag_source || modal || drop || canvas;
}

El&& El::focusable(bool focusable) {
  data_->focus.write().focusable = focusable;
  return std::move(*this);
}

El&& El::tab_index(std::int32_t index) {
  data_->focus.write().tab_index = index;
  return std::move(*this);
}

El&& El::focus_ring(Color color, float width, float offset) {
  data_->focus.write().ring = Outline{color, width, offset};
  return std::move(*this);
}

// Drops a ring set earlier in the chain. The separate flag is needed because an empty `ring` is
// also what an element has that never asked for one.
El&& El::no_focus_ring() {
  data_->focus.write().ring.reset();
  data_->focus.write().no_ring = true;
  return std::move(*this);
}

El&& El::focus_highlight(Color color) {
  data_->focus.write().highlight = color;
  return std::move(*this);
}

// Takes no argument, unlike `focusable`: once set, the flag is not cleared by another builder
// here.
El&& El::focus_group() {
  data_->focus.write().group = true;
  return std::move(*this);
}

El&& El::focus_follows() {
  data_->focus.write().follows = true;
  return std::move(*this);
}

El&& El::focus_selected(bool focus_selected) {
  data_->focus.write().selected = focus_selected;
  return std::move(*this);
}

// Takes the key of another element, not this one's own.
El&& El::focus_return(std::string key) {
  data_->focus.write().return_key = std::move(key);
  return std::move(*this);
}

El&& El::focus_start() {
  data_->focus.write().starts = true;
  return std::move(*this);
}

El&& El::preserve_focus_on_press(bool preserve_focus_on_press) {
  data_->focus.write().preserve_on_press = preserve_focus_on_press;
  return std::move(*this);
}

El&& El::keep_selection() {
  data_->focus.write().keep_selection = true;
  return std::move(*this);
}

El&& El::default_button() {
  data_->focus.write().default_button = true;
  return std::move(*this);
}

// Replaces the whole modal record, so a `click_outside` chosen earlier is lost.
El&& El::modal(TxHandler dismiss, bool click_outside) {
  data_->handlers.write().modal = ModalSpec{std::move(dismiss), click_outside};
  return std::move(*this);
}

// Has an effect only after `modal`; on an element without one the call is ignored and does not
// turn it into a modal.
El&& El::modal_click_outside(bool modal_click_outside) {
  if (data_->handlers->modal) data_->handlers.write().modal->click_outside = modal_click_outside;
  return std::move(*this);
}

El&& El::on_key(KeyHandler handler) {
  data_->focus.write().on_key = std::move(handler);
  return std::move(*this);
}

El&& El::on_key_up(KeyUpHandler handler) {
  data_->focus.write().on_key_up = std::move(handler);
  return std::move(*this);
}

El&& El::on_physical_key(PhysicalKeyHandler handler) {
  data_->focus.write().on_physical_key = std::move(handler);
  return std::move(*this);
}

El&& El::on_step(Handler<void(int, Tx&)> handler) {
  data_->focus.write().on_step = std::move(handler);
  return std::move(*this);
}

El&& El::on_edge(FlagHandler handler) {
  data_->focus.write().on_edge = std::move(handler);
  return std::move(*this);
}

El&& El::cursor(Cursor cursor) {
  data_->handlers.write().cursor = std::move(cursor);
  return std::move(*this);
}

El&& El::on_press(TxHandler handler) {
  data_->handlers.write().on_press = std::move(handler);
  // Only the default role gives way, so a more specific role set before this call is kept. The
  // comparison is by content, and the role changes even if the handler is empty.
  if (data_->role == "group") data_->role = "button";
  return std::move(*this);
}

El&& El::on_double_press(TxHandler handler) {
  data_->handlers.write().on_double_press = std::move(handler);
  return std::move(*this);
}

El&& El::on_secondary_press(PointerHandler handler) {
  data_->handlers.write().on_secondary_press = std::move(handler);
  return std::move(*this);
}

El&& El::on_hover(TxHandler handler) {
  data_->handlers.write().on_hover = std::move(handler);
  return std::move(*this);
}

El&& El::on_hover_change(FlagHandler handler) {
  data_->handlers.write().on_hover_change = std::move(handler);
  return std::move(*this);
}

El&& El::on_pointer_move(PointerHandler handler) {
  data_->handlers.write().on_pointer_move = std::move(handler);
  return std::move(*this);
}

El&& El::on_drag(DragHandler handler) {
  data_->handlers.write().on_drag = std::move(handler);
  return std::move(*this);
}

El&& El::on_window_focus(FlagHandler handler) {
  data_->handlers.write().on_window_focus = std::move(handler);
  return std::move(*this);
}

El&& El::on_copy(CopyHandler handler) {
  data_->handlers.write().on_copy = std::move(handler);
  return std::move(*this);
}

El&& El::on_selection_change(SelectionHandler handler) {
  data_->handlers.write().on_selection_change = std::move(handler);
  return std::move(*this);
}

El&& El::on_drag_start(TxHandler handler) {
  data_->handlers.write().on_drag_start = std::move(handler);
  return std::move(*this);
}

El&& El::on_drag_end(DragEndHandler handler) {
  data_->handlers.write().on_drag_end = std::move(handler);
  return std::move(*this);
}

El&& El::press_scale(float factor) {
  data_->handlers.write().press_scale = factor;
  return std::move(*this);
}

El&& El::hover_delays(float enter_seconds, float leave_seconds) {
  const HoverDelays delays{enter_seconds, leave_seconds};
  // Compares first, so that passing the values already in force leaves the handlers record
  // unwritten.
  if (data_->handlers->hover_delays != delays) data_->handlers.write().hover_delays = delays;
  return std::move(*this);
}

El&& El::drag_threshold(float distance) {
  data_->handlers.write().drag_threshold = distance;
  return std::move(*this);
}

// The buttons live in the canvas record together with the wheel and gesture handlers, which is the
// record that `has_any_handler` looks at.
El&& El::drag_buttons(std::uint8_t buttons) {
  data_->handlers.write().canvas.write().extra_buttons = buttons;
  return std::move(*this);
}

El&& El::on_wheel(WheelHandler handler) {
  data_->handlers.write().canvas.write().on_wheel = std::move(handler);
  return std::move(*this);
}

El&& El::on_magnify(GestureHandler handler) {
  data_->handlers.write().canvas.write().on_magnify = std::move(handler);
  return std::move(*this);
}

El&& El::on_rotate(GestureHandler handler) {
  data_->handlers.write().canvas.write().on_rotate = std::move(handler);
  return std::move(*this);
}

El&& El::on_smart_magnify(SmartMagnifyHandler handler) {
  data_->handlers.write().canvas.write().on_smart_magnify = std::move(handler);
  return std::move(*this);
}

// Handler and flag are written together, so a second call also resets the flag to its own
// argument.
El&& El::on_paste(PasteHandler handler, bool all_flavours) {
  data_->handlers.write().on_paste = std::move(handler);
  data_->handlers.write().paste_all_flavours = all_flavours;
  return std::move(*this);
}

El&& El::drag_out(DragSource source) {
  data_->handlers.write().drag_source = std::move(source);
  return std::move(*this);
}

El&& El::on_drop_files(PathsHandler handler) {
  data_->handlers.write().drop.write().on_drop_files = std::move(handler);
  return std::move(*this);
}

El&& El::on_drop_hover(FlagHandler handler) {
  data_->handlers.write().drop.write().on_drop_hover = std::move(handler);
  return std::move(*this);
}

El&& El::on_drop_move(PointerHandler handler) {
  data_->handlers.write().drop.write().on_drop_move = std::move(handler);
  return std::move(*this);
}

El&& El::on_drop_rejected(PathsHandler handler) {
  data_->handlers.write().drop.write().on_drop_rejected = std::move(handler);
  return std::move(*this);
}

El&& El::on_rejected_hover(FlagHandler handler) {
  data_->handlers.write().drop.write().on_rejected_hover = std::move(handler);
  return std::move(*this);
}

// Installs the filter that `DropSpec::split` asks. It only narrows what `on_drop_files` receives,
// and the two may be called in either order. An empty list accepts no file.
El&& El::accepts_extensions(std::vector<std::string> extensions) {
  // Leading dots are stripped so that ".png" and "png" mean the same. A string of dots alone
  // becomes empty and then matches names that end in a dot.
  for (std::string& extension : extensions) extension.erase(0, extension.find_first_not_of('.'));
  // The closure owns the list, since it runs long after this call has returned.
  data_->handlers.write().drop.write().accepts =
      [accepted = std::move(extensions)](const std::string& path) {
        const auto extension = extension_of(path);
        // A file without an extension is refused before any comparison. Otherwise "photo.PNG"
        // matches the candidate "png", as ASCII case is ignored.
        return extension && std::ranges::any_of(accepted, [&](const std::string& candidate) {
                 return base::ascii::equal_ignoring_case(candidate, *extension);
               });
      };
  return std::move(*this);
}

El&& El::on_layout(RectHandler handler) {
  data_->handlers.write().watch.write().on_layout = std::move(handler);
  return std::move(*this);
}

El&& El::on_screen_rect(Handler<void(Rect)> handler) {
  data_->handlers.write().watch.write().on_screen_rect = std::move(handler);
  return std::move(*this);
}

El&& El::on_drawn(RectHandler handler) {
  data_->handlers.write().watch.write().on_drawn = std::move(handler);
  return std::move(*this);
}

El&& El::on_scroll_end(Handler<void(bool)> handler) {
  data_->handlers.write().watch.write().on_scroll_end = std::move(handler);
  return std::move(*this);
}

El&& El::on_visible_rows(VisibleRowsHandler handler) {
  data_->handlers.write().watch.write().on_visible_rows = std::move(handler);
  return std::move(*this);
}

// Keeps what `cell()` returns instead of a handler; the reference to `rect` itself is not stored.
El&& El::publish_rect(const live::Live<Rect>& rect) {
  data_->handlers.write().watch.write().live_rect = rect.cell();
  return std::move(*this);
}

// A plain shared function, not a `Handler`: it gets the position alone, without the application's
// state. Two registrations of the same lambda compare unequal.
El&& El::on_scroll(SharedFn<void(ScrollPos)> watcher) {
  data_->handlers.write().watch.write().on_scroll = std::move(watcher);
  return std::move(*this);
}

El&& El::on_scroll_remaining(float threshold, Handler<void(bool)> handler) {
  // One reference serves both writes, so the handler and the threshold it belongs to change
  // together.
  Watchers& watch = data_->handlers.write().watch.write();
  watch.on_scroll_remaining = std::move(handler);
  watch.remaining_threshold = threshold;
  return std::move(*this);
}

}  // namespace weft::el
