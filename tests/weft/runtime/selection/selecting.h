#pragma once

#include <string>
#include <string_view>

#include "weft/el/tx.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/live_values.h"

namespace weft::runtime::test {

inline el::El selectable(std::string key, std::string text) {
  return el::text(std::move(text)).key(std::move(key)).selectable();
}

/// A window in which a user selects and copies.
template <class State>
struct Selecting : Harness<State> {
  // The copy key's write is read from each frame's requests, as a host reads it.
  explicit Selecting(View view, State initial = {}, WindowSetup env = {.viewport = {400, 300}})
      : Harness<State>(std::move(view), std::move(initial), env, {.hand_requests = true}) {}

  /// Just inside the left edge of the character at this byte, or past the end of the text.
  Point at(std::string_view name, std::size_t byte) {
    const Node& node = this->node(name);
    const Rect box = this->box(name);
    const LiveValues& live = this->template part<LiveValues>();
    const auto glyph = text_range_bounds(live, node, box, 1, byte, byte + 1);
    return {glyph ? glyph->x + 1 : text_extent(live, node, box, 1).glyphs.right() - 0.5f,
            box.center().y};
  }

  void hold(Point point) {
    this->runtime.handle(weft::runtime::host_event::PointerMoved{point});
    this->runtime.handle(weft::runtime::host_event::PrimaryPressed{point});
    this->frame();
  }
  void release(Point point) {
    this->move_to(point);
    this->runtime.handle(
        weft::runtime::host_event::ButtonReleased{{weft::el::Button::Primary}, point});
    this->frame();
  }
  /// Long enough after any earlier click to count as a first one.
  void drag(Point from, Point to) {
    this->frame(1);
    hold(from);
    release(to);
  }

  void select_all() { this->key(Key::command('a'), kCmd); }
  /// What the copy key puts on the clipboard.
  std::string copy() {
    this->key(Key::command('c'), kCmd);
    return take_clipboard();
  }
  std::string take_clipboard() {
    const auto& write = this->runtime.output().requests.clipboard.write;
    return write ? std::string(write->content.text.view()) : "<nothing>";
  }
  bool has_selection() { return !this->template part<SelectionModel>().collapsed(); }
};

}  // namespace weft::runtime::test
