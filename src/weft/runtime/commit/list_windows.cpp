/*
 * Mounts the rows of a virtual list that its viewport needs and lets padding stand in for the
 * rest. `mount_rows` walks a fresh view, brings each list's keys and settings up to date, chooses
 * a window and swaps in its rows. After the layout is solved, `measure` feeds real heights back,
 * shifts the scroll offset so that the anchor row stays put, and tells whether another attempt is
 * wanted. `revisit_committed` does the choosing when there is no new view. All passes share the
 * list states in the scroll draft and leave the visited lists in the findings, which `measure`
 * relies on.
 */
#include "weft/runtime/commit/list_windows.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/debug_quoted.h"
#include "base/fatal.h"
#include "weft/el/el_data.h"
#include "weft/el/height_bounds.h"
#include "weft/runtime/scroll/scroll_state.h"

namespace weft::runtime {
namespace {

using el::El;
using el::VirtualList;

// The padding is added to row heights, which are in points, so a relative length could not be
// used.
float padding_in_points(const El& list, weft_layout::Side side) {
  const weft_layout::Length padding = list->style.padding(side);
  base::require(padding.kind == weft_layout::Length::Kind::Points,
                "virtual stack padding must be in points");
  return padding.value;
}

void require_well_formed(const El& list, const KeyPath& path, bool in_viewport) {
  if (!list->extras->growth) {
    base::fatal(
        fmt::format("`.virtualize(..)` at {} needs `.growth(GrowthSpec)` on the same element",
                    base::debug_quoted(path.view())));
  }
  base::require(in_viewport, "virtual stack must be the direct child of a scroll viewport");
  if (list->list->rows && !list->children.empty()) {
    base::fatal(fmt::format("`.virtual_rows(..)` at {} builds its own rows; it takes no children",
                            base::debug_quoted(path.view())));
  }
}

// A pinned view shows the end of the list, so only the total height of the mounted rows matters.
// Otherwise both edges are checked: with no top padding, a viewport of 100 at offset 210 and rows
// mounted from 200 to 280, the view reaches 310 and comes up short if more rows follow. A window
// that already touches an end of the list cannot be extended there, so that side never counts.
bool leaves_view_empty(const VirtualList& rows, bool pinned, float offset) {
  const el::RowRange window = rows.window();
  const float end = rows.row_end(window.end);
  if (pinned) return window.start != 0 && end - rows.space_above() < rows.extent;
  const float top = std::min(offset, rows.max_offset());
  return (window.start != 0 && top < rows.pad_top + rows.space_above()) ||
         (window.end < rows.size() && top + rows.extent > rows.pad_top + end);
}

}  // namespace

// Keeps the list as tall as if all rows were mounted: with 8 points of padding and 200 points of
// rows above the window, the top padding becomes 208.
void pad_for_window(weft_layout::CompactStyle& style, const VirtualList& rows) {
  style.set_pad_top(rows.pad_top + rows.space_above());
  style.set_pad_bottom(rows.pad_bottom + rows.space_below());
}

// Converts the viewport's offset to the list's own: with the list 120 points down the content, an
// offset of 300 becomes 180, and one of 50 becomes 0.
float ListWindows::Viewport::offset_in(const VirtualList& rows) const {
  return std::max((state ? static_cast<float>(state->y.offset) : 0) - rows.list_top, 0.0f);
}

float ListWindows::Viewport::follow_anchor(const VirtualList& rows) const {
  if (pinned || !state || state->held) return 0;
  const float delta = rows.anchor_delta();
  // The offset stops at zero but the full delta is returned, so a caller that adds it to its own
  // offset must clamp as well.
  state->y.offset = std::max(state->y.offset + double{delta}, 0.0);
  return delta;
}

ListWindows::Viewport ListWindows::viewport_at(const KeyPath& path, bool sticks_to_bottom) const {
  const auto id = context_.ids.find(path);
  ScrollState* state = id ? lookup(context_.scroll.states, *id) : nullptr;
  // A viewport that sticks to its bottom is sent there only while settling or before it has any
  // scroll state; after that its stored `pinned` flag decides.
  const bool goes_to_bottom = sticks_to_bottom && (context_.settling || !state);
  return {state, goes_to_bottom || (state && state->pinned)};
}

ListWindows::Viewport ListWindows::committed_viewport(const ListState& list) const {
  const auto node = context_.committed.find(list.viewport);
  return viewport_at(list.viewport, node && context_.committed[*node].sticks_to_bottom());
}

void ListWindows::begin_pass() {
  findings_.lists.clear();
  findings_.unmounted_rows.clear();
}

void ListWindows::mount_rows(El& root, float available_height, Attempt attempt) {
  attempt_ = attempt;
  begin_pass();
  // Visiting the lists collects these again, and an entry left from an earlier attempt could
  // belong to a row that is now mounted.
  context_.scroll.kept_inputs.clear();
  visit(root, 0, available_height, {});
}

void ListWindows::visit(El& element, std::size_t position, float available_height,
                        const Above& above) {
  // Subtrees without a virtual list are left as they are, and a memo is expanded only on the way
  // to one.
  if (!element->has_virtual) return;
  element->expand_memo();
  const auto& scroll = element->extras->scroll;
  Above here{
      .path = element->key ? above.path.child(*element->key) : above.path.child_at(position),
      .scroll = scroll ? &*scroll : nullptr,
      .height = el::height_bound(element->style, available_height),
      .inert = above.inert || element->flags.inert,
  };
  // Keys with a "/" in them can spell the path of another list, which must keep its own state.
  const std::string segment(here.path.view().substr(above.path ? above.path.view().size() + 1 : 0));
  // The first list visited keeps its path; a later one with the same path tries numbers from 1 up
  // until its path is free. The new name is also written to the element's key, so the node built
  // from it matches the list's state.
  for (std::size_t number = 1;
       element->is_virtual() && std::ranges::count(findings_.lists, here.path); ++number) {
    context_.duplicates.sibling(segment, above.path.view());
    here.path = above.path.child(*element.key(duplicate_name(segment, number))->key);
  }
  here.selection_group = element->flags.select_group ? here.path : above.selection_group;
  // Mounting comes before the walk over the children, so only rows inside the window are searched
  // for nested lists.
  if (element->is_virtual()) mount_list(element, here, above);

  const el::ChildBounds bounds =
      el::child_bounds(element->style, here.scroll != nullptr, element->children, here.height);
  for (std::size_t index = 0; index < element->children.size(); ++index) {
    El& child = element->children[index];
    if (child->has_virtual) visit(child, index, bounds.of(child), here);
  }
}

void ListWindows::mount_list(El& element, const Above& here, const Above& above) {
  require_well_formed(element, here.path, above.scroll != nullptr);
  findings_.lists.push_back(here.path);
  ListState& list = context_.scroll.lists[here.path];
  VirtualList& rows = list.rows;
  const Viewport viewport = viewport_at(above.path, above.scroll->stick_to_bottom);
  // This must come before the keys are compared, since `keys_unchanged` reads the new source from
  // `list`.
  take_settings(list, element, here, above);

  float offset = viewport.offset_in(rows);
  if (keys_unchanged(list, element)) {
    // With the same keys the anchor is simply the first visible row. A pinned view has none,
    // because it follows the bottom instead.
    rows.anchor = viewport.pinned ? std::nullopt : rows.first_visible(offset);
  } else {
    std::vector<std::string> keys = unique_keys(list, element, here.path);
    // A view at the very top keeps showing the top, so that rows that come first are seen there,
    // as in a log of the newest first.
    const bool at_top = offset <= 0 && viewport.state && !viewport.state->held;
    // This has to be decided while `rows` still has the old keys, since it compares them with the
    // new ones.
    const bool capture = !viewport.pinned && !at_top && holds_still(list, here.path, keys);
    rows.anchor = rows.set_keys(std::move(keys), context_.stamp, capture, offset);
  }
  list.rows_version = element->list->rows_version;
  // New keys may have moved the anchor row, so the offset is corrected before the window is chosen
  // from it.
  offset = std::max(offset + viewport.follow_anchor(rows), 0.0f);
  choose_window(list, here.path, viewport.pinned, offset);
  pad_for_window(element->style, rows);

  list.offscreen_rows.clear();
  if (list.source) {
    list.built_at = source_version(list, context_.states);
    keep_focused_row(list, here.path);
    list.rows_built_at.clear();
    // Only the window's rows are built from the source: a window from 40 to 60 builds 20 rows,
    // however long the list is.
    for (std::size_t row = rows.window().start; row < rows.window().end; ++row) {
      note_row_version(list, row, context_.states);
      element.child(build_row(list, here.path, row, context_.states, context_.duplicates));
    }
  } else {
    // The selected row is looked for first, because the next step moves the children out of the
    // element.
    follow_selected_row(list, element);
    element->children = window_of_children(list, here.path, std::move(element->children));
  }
}

void ListWindows::take_settings(ListState& list, const El& element, const Above& here,
                                const Above& viewport) {
  list.viewport = viewport.path;
  list.source = element->list->rows;
  list.selection_group = here.selection_group;
  list.inert = here.inert;

  VirtualList& rows = list.rows;
  rows.from_source = list.source.has_value();
  rows.reach = element->list->overscan;
  rows.set_estimate(*element->list->row_estimate);
  rows.set_gap(el::gap_y(element->style));
  // The element still has its own padding here. Read after `pad_for_window`, it would count the
  // unmounted rows' heights too.
  rows.pad_top = padding_in_points(element, weft_layout::Side::Top);
  rows.pad_bottom = padding_in_points(element, weft_layout::Side::Bottom);
  if (attempt_ != Attempt::First && rows.extent > 0) return;  // The last solve measured it.
  // Before the first solve the height is a guess: the committed viewport's height, else the finite
  // bound passed down, else the window's height.
  if (const auto node = context_.committed.find(viewport.path)) {
    rows.extent = context_.committed[*node].local.height;
  } else {
    rows.extent = std::isfinite(viewport.height) ? viewport.height : context_.window_height;
  }
}

bool ListWindows::keys_unchanged(const ListState& list, const El& element) const {
  const auto keys = list.rows.keys();
  if (!list.source) {
    return std::ranges::equal(element->children, keys, [](const El& row, const std::string& key) {
      return row->key == key;
    });
  }
  if (list.source->count != keys.size()) return false;
  const auto& version = element->list->rows_version;
  // A retry within the same commit sees the same state as the first attempt, which has already
  // stored the keys, so asking the source for every key again is avoided.
  const bool same_state = context_.trust_keys || attempt_ != Attempt::First;
  if (same_state || (version && version == list.rows_version)) return true;
  for (std::size_t row = 0; row < keys.size(); ++row) {
    if (list.source->key(context_.states, row) != keys[row]) return false;
  }
  return true;
}

std::vector<std::string> ListWindows::unique_keys(const ListState& list, El& element,
                                                  const KeyPath& path) {
  std::vector<std::string> keys;
  keys.reserve(list.source ? list.source->count : element->children.size());
  for (std::size_t row = 0; list.source && row < list.source->count; ++row) {
    keys.push_back(list.source->key(context_.states, row));
  }
  for (const El& row : element->children) {
    base::require(row->key.has_value(), "virtual rows require stable keys");
    keys.push_back(*row->key);
  }
  for (const Renamed& renamed : rename_duplicates(keys)) {
    context_.duplicates.virtual_row(renamed.previous_key, path.view());
    // The renamed key goes back into the child too, so that its node can be matched with its row
    // by key.
    if (!list.source) element->children[renamed.position].key(keys[renamed.position]);
  }
  return keys;
}

// Rows that come and go must not move the view. Rows that only change places should be seen to,
// unless nothing animates and none of them is being dragged.
bool ListWindows::holds_still(const ListState& list, const KeyPath& path,
                              std::span<const std::string> keys) const {
  const auto known = [&](const std::string& key) { return list.rows.has(key); };
  // The keys are unique by now, so an equal count with every key known means the same rows in some
  // order: a, b, c to c, a, b passes on, while a, b, c to a, b, d returns true.
  if (keys.size() != list.rows.size() || !std::ranges::all_of(keys, known)) return true;
  if (!context_.without_motion) return false;
  if (const auto node = context_.committed.find(path)) {
    for (NodeIndex row : context_.committed.children(*node)) {
      if (context_.committed[row].visual.offset != Vec2{}) return false;
    }
  }
  return true;
}

void ListWindows::choose_window(ListState& list, const KeyPath& path, bool pinned, float offset) {
  VirtualList& rows = list.rows;
  // Only a first attempt outside settling passes on what is already built; later attempts must
  // fill the view, and rows that come as children exist anyway.
  const bool fills_gradually = list.source && attempt_ == Attempt::First && !context_.settling;
  rows.select(pinned, fills_gradually ? &rows.built : nullptr, offset);
  if (attempt_ == Attempt::MountEverything) rows.place(0, rows.size());

  // The committed children still show the previous window. A row that has left the list has no
  // index any more and is not counted as unmounted by the window.
  const auto node = context_.committed.find(path);
  if (!node) return;
  for (NodeIndex mounted : context_.committed.children(*node)) {
    const auto key = context_.committed[mounted].key();
    const auto row = key ? rows.index_of(*key) : std::nullopt;
    if (row && !rows.window().contains(*row)) {
      findings_.unmounted_rows.push_back(context_.committed[mounted].path);
    }
  }
}

void ListWindows::keep_focused_row(const ListState& list, const KeyPath& path) {
  const KeyPath& focus = context_.focus;
  if (!list.focused_row || focus == path || !focus.inside(path)) return;
  const auto row = list.rows.index_of(*list.focused_row);
  if (!row || list.rows.window().contains(*row)) return;
  // The row is built only to collect its inputs, which keeps the focused one alive while its row
  // is scrolled out of the window.
  collect_virtual_inputs(build_row(list, path, *row, context_.states, context_.duplicates), path,
                         *row, list.inert, context_.scroll.kept_inputs);
}

void ListWindows::follow_selected_row(ListState& list, const El& element) {
  if (attempt_ != Attempt::First || !element->focus->group) return;
  const auto row = std::ranges::find_if(element->children,
                                        [](const El& child) { return child->focus->selected; });
  const auto selected = row != element->children.end() ? (*row)->key : std::nullopt;
  // A reveal is requested only when the selection changes, so scrolling away from a selected row
  // is not undone by the next view.
  if (selected != list.selected_row) list.pending_reveal = list.selected_row = selected;
}

el::ChildList ListWindows::window_of_children(ListState& list, const KeyPath& path,
                                              el::ChildList children) {
  el::ChildList mounted;
  for (std::size_t row = 0; row < children.size(); ++row) {
    if (list.rows.window().contains(row)) {
      mounted.push_back(std::move(children[row]));
    } else {
      collect_virtual_inputs(children[row], path, row, list.inert, context_.scroll.kept_inputs);
      // Rows are visited in ascending order, so the end is always the right place to insert.
      list.offscreen_rows.emplace_hint(list.offscreen_rows.end(), row, std::move(children[row]));
    }
  }
  return mounted;
}

void ListWindows::revisit_committed(bool move) {
  begin_pass();
  if (move) context_.scroll.kept_inputs.clear();
  for (auto& [path, list] : context_.scroll.lists) {
    findings_.lists.push_back(path);
    const Viewport viewport = committed_viewport(list);
    const float offset = viewport.offset_in(list.rows);
    if (move) {
      choose_window(list, path, viewport.pinned, offset);
      keep_focused_row(list, path);
    } else {
      // An offset past the end is capped first, so that the anchor is looked up within the list's
      // scrollable range.
      list.rows.anchor = viewport.pinned
                             ? std::nullopt
                             : list.rows.first_visible(std::min(offset, list.rows.max_offset()));
    }
  }
}

// The heights go in before the anchor is followed, since they are what moves it: if a row above
// the anchor was estimated at 20 and measures 30, the anchor sits 10 lower and the offset grows by
// 10. The emptiness check then uses the corrected offset.
bool ListWindows::measure(NodeTree& next, TreeKey tree_key) {
  bool wants_window = false;
  for (const KeyPath& path : findings_.lists) {
    ListState& list = context_.scroll.lists.at(path);
    VirtualList& rows = list.rows;
    const auto node = next.find(path);
    const auto viewport_node = next.find(list.viewport);
    if (!node || !viewport_node) continue;

    for (NodeIndex row : next.children(*node)) {
      const auto key = next[row].key();
      const auto index = key ? rows.set_height(*key, next[row].local.height) : std::nullopt;
      next.edit(row, tree_key).flags.quiet_mount =
          index && rows.mounts_quietly(*index, context_.stamp);
    }
    rows.extent = next[*viewport_node].local.height;
    rows.list_top = std::max(next[*node].rect.y - next[*viewport_node].rect.y, 0.0f);

    const Viewport viewport = viewport_at(list.viewport, next[*viewport_node].sticks_to_bottom());
    viewport.follow_anchor(rows);
    // The check runs for each list found in the tree even once one has failed, since every one
    // needs its heights and offset updated.
    wants_window |= leaves_view_empty(rows, viewport.pinned, viewport.offset_in(rows));
  }
  return wants_window;
}

bool ListWindows::any_misfit() const {
  return std::ranges::any_of(context_.scroll.lists, [&](const auto& entry) {
    const VirtualList& rows = entry.second.rows;
    const Viewport viewport = committed_viewport(entry.second);
    const float offset = viewport.offset_in(rows);
    // Spare rows are tolerated up to one viewport, so small scrolls do not cause a new window:
    // with an extent of 600, a spare of 500 stays and one of 700 does not. A viewport without
    // scroll state is passed over.
    return viewport.state && (rows.needs_window(viewport.pinned, offset) ||
                              rows.spare(viewport.pinned, offset) > rows.extent);
  });
}

}  // namespace weft::runtime
