/*
 * Records requests for the window, clipboard, scrolling, playground and more, without carrying
 * them out. Methods write to requests in one of three ways: lists keep calls in order, single
 * slots keep the last call, and frame and window requests are folded into one. merge joins a later
 * Tx to this one by the same rules. open_url can also report an error at once.
 */
#include "weft/el/tx.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "weft/events/link.h"

namespace weft::el {
namespace {

template <class T>
void append(std::vector<T>& into, std::vector<T>& from) {
  // Moves the elements but not the vector, so from keeps its moved-from ones; merge drops it
  // afterwards.
  std::ranges::move(from, std::back_inserter(into));
}

template <class T>
void take_if_set(std::optional<T>& into, std::optional<T>& from) {
  // An unset later value leaves the earlier one in place.
  if (from) into = std::move(from);
}

void ask_playground(Tx& tx, playground::Request request) {
  tx.requests.playground.push_back(std::move(request));
}

}  // namespace

const TextSelection* SelectionRead::get() const {
  // gather_ is cleared before it runs, so it runs at most once; later calls return the stored
  // selection.
  if (gather_) selection_ = std::exchange(gather_, nullptr)();
  return selection_.get();
}

Tx::Tx() = default;
Tx::Tx(Tx&&) noexcept = default;
Tx& Tx::operator=(Tx&&) noexcept = default;
Tx::~Tx() = default;

void Tx::animate(weft_motion::Spring spring, std::optional<weft_motion::Anim> layout) {
  // Replaces an earlier call as a whole: without layout, an earlier layout animation is dropped.
  requests.motion = MotionOverride{spring, layout};
}

void Tx::fly_text(std::string from, std::string to) {
  requests.text_flights.push_back({std::move(from), std::move(to)});
}

void Tx::launch(std::string from, std::string to) {
  requests.launches.push_back({std::move(from), std::move(to)});
}

void Tx::keep(std::string key) {
  requests.keeps.push_back(std::move(key));
}

void Tx::reveal(std::string key) {
  reveal(ScrollReveal{.key = std::move(key)});
}

void Tx::reveal(ScrollReveal request) {
  requests.reveals.push_back(std::move(request));
}

void Tx::scroll(ScrollRequest request) {
  requests.scroll_requests.push_back(std::move(request));
}

void Tx::scroll_to_bottom(std::string key, bool animate) {
  requests.bottom_requests.push_back({std::move(key), animate});
}

void Tx::scroll_pages(std::string key, std::int64_t pages) {
  requests.page_requests.push_back({std::move(key), pages});
}

void Tx::select_range(std::string key, std::size_t start, std::size_t end) {
  // Range, element and clear share one slot, so the last of them wins.
  requests.select_request = SelectRequest{SelectRequest::Kind::Range, std::move(key), start, end};
}

void Tx::select_element(std::string key) {
  requests.select_request = SelectRequest{SelectRequest::Kind::Element, std::move(key)};
}

void Tx::clear_selection() {
  requests.select_request = SelectRequest{SelectRequest::Kind::Clear};
}

void Tx::pick(PickRead read) {
  requests.pick_reads.push_back(std::move(read));
}

void Tx::copy(std::string_view text) {
  copy_rich(clipboard::ClipboardContent(text));
}

void Tx::copy_rich(clipboard::ClipboardContent content) {
  // The slot is shared with copy_secret: a later copy of either kind replaces the earlier one.
  requests.clipboard_write = clipboard::ClipboardWrite{.content = std::move(content)};
}

std::shared_ptr<clipboard::Slot> Tx::copy_secret(std::string_view text,
                                                 double clear_after_seconds) {
  requests.clipboard_write = clipboard::ClipboardWrite::secret(text, clear_after_seconds);
  // secret must have set the guard, which is read unchecked. The caller shares the slot, which
  // stays alive even if another copy replaces this write.
  return requests.clipboard_write->guard->slot;
}

void Tx::read_clipboard(ClipboardRead callback) {
  requests.clipboard_reads.push_back(std::move(callback));
}

void Tx::popup_menu(popup_menu::PopupMenu menu, popup_menu::PopupAnchor anchor,
                    popup_menu::PickReply pick) {
  requests.popup_menus.push_back({std::move(menu), std::move(anchor), std::move(pick)});
}

void Tx::file_dialog(file_dialog::FileDialogKind kind, file_dialog::FileDialogOptions options,
                     file_dialog::FileDialogReply callback) {
  requests.file_dialogs.push_back({std::move(options), std::move(callback), kind});
}

void Tx::open_url(std::string url) {
  auto link = open_url::make_link(url);
  // A URL that make_link refuses is reported now and queues nothing; url is passed on unmoved
  // because the report needs it.
  if (!link) return link.error().report(url);
  requests.links.push_back(std::move(*link));
}

void Tx::wake_after(double seconds) {
  requests.wake_after.push_back(seconds);
}

void Tx::set_title(std::string title) {
  requests.title = std::move(title);
}

void Tx::resize_window(Size content_size, bool animate) {
  // Folded with center_window into one frame request, so a resize and a centring can travel
  // together.
  FrameRequest::fold(requests.frame_request, {.content_size = content_size, .animate = animate});
}

void Tx::center_window() {
  FrameRequest::fold(requests.frame_request, {.center = true});
}

void Tx::close_window() {
  // Close and Quit share one slot through fold, which settles the outcome when both are asked for.
  fold(requests.window_request, WindowRequest::Close);
}

void Tx::quit() {
  fold(requests.window_request, WindowRequest::Quit);
}

void Tx::choose_families(std::string text, std::string mono) {
  requests.families = FontFamilies{std::move(text), std::move(mono)};
}

void Tx::open_playground() {
  ask_playground(*this, {playground::Request::Kind::Open});
}

void Tx::open_playground_at(std::string story, std::optional<std::string> variant) {
  ask_playground(*this, {playground::Request::Kind::OpenAt, std::move(story), std::move(variant)});
}

void Tx::close_playground() {
  ask_playground(*this, {playground::Request::Kind::Close});
}

void Tx::toggle_playground() {
  ask_playground(*this, {playground::Request::Kind::Toggle});
}

void Tx::trace_event(std::string line) {
  // Without a trace in requests the line is dropped.
  if (requests.trace) requests.trace->events.push_back(std::move(line));
}

void Tx::trace_channel(std::string name, std::string label, float value) {
  if (requests.trace)
    requests.trace->channels.push_back({std::move(name), std::move(label), value});
}

void Tx::merge(Tx&& later) {
  Requests& into = requests;
  // Leaves later with fresh, empty requests. A field that is not handled below is lost with from,
  // so a new kind of request needs its line here.
  Requests from = std::exchange(later.requests, {});

  append(into.pick_reads, from.pick_reads);
  append(into.playground, from.playground);
  append(into.links, from.links);
  append(into.clipboard_reads, from.clipboard_reads);
  append(into.popup_menus, from.popup_menus);
  append(into.app_menus, from.app_menus);
  append(into.file_dialogs, from.file_dialogs);
  append(into.text_flights, from.text_flights);
  append(into.launches, from.launches);
  append(into.keeps, from.keeps);
  append(into.reveals, from.reveals);
  append(into.bottom_requests, from.bottom_requests);
  append(into.page_requests, from.page_requests);
  append(into.scroll_requests, from.scroll_requests);
  append(into.wake_after, from.wake_after);
  if (from.trace) {
    // Trace lines from later are kept even if this one had no trace.
    if (!into.trace) into.trace.emplace();
    append(into.trace->events, from.trace->events);
    append(into.trace->channels, from.trace->channels);
  }

  // A flag set on either side stays set.
  into.minimize |= from.minimize;
  into.clear_clipboard |= from.clear_clipboard;
  into.paste |= from.paste;
  into.blur |= from.blur;
  into.instant |= from.instant;
  into.settle |= from.settle;
  into.rebuild_rows |= from.rebuild_rows;

  // A later clear cancels an earlier secret write, but not a plain one. This must come before the
  // next line, which may bring in a write made by later itself. The test is on from, as into
  // already has its own flag mixed in.
  if (from.clear_clipboard && into.clipboard_write && into.clipboard_write->is_secret()) {
    into.clipboard_write.reset();
  }
  take_if_set(into.clipboard_write, from.clipboard_write);
  take_if_set(into.text_option, from.text_option);
  take_if_set(into.families, from.families);
  take_if_set(into.blend_srgb, from.blend_srgb);
  take_if_set(into.title, from.title);
  take_if_set(into.select_request, from.select_request);
  take_if_set(into.focus_into, from.focus_into);
  take_if_set(into.motion, from.motion);
  take_if_set(into.color_spring, from.color_spring);

  fold(into.window_request, from.window_request);
  // fold takes a value here, so an unset request must be kept out.
  if (from.frame_request) FrameRequest::fold(into.frame_request, *from.frame_request);
}

}  // namespace weft::el
