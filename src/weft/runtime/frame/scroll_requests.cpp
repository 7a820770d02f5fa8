/*
 * Carries out the scrolling that one frame step asked for, in a fixed order: reveals, the edited
 * caret, scrolls to the bottom, pages, then explicit offsets. Each method writes offsets into the
 * scroll model's axis states, as a jump or as the start of a glide. A new offset can make a list
 * want other rows, so moving alternates with commits through `move_windows`. What must outlive a
 * commit is kept as a node id or a request, and looked up again afterwards.
 */
#include "weft/runtime/frame/scroll_requests.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/runtime/frame/step.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/pointer/hover_tracker.h"
#include "weft/runtime/scroll/motion_tracks.h"
#include "weft/runtime/scroll/recommit.h"
#include "weft/runtime/scroll/revealer.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/selection/caret.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

/// A selector for a list's row: the list's keys, without its unkeyed segments, and the row's.
std::string row_selector(std::string_view list_path, std::string_view row) {
  // With the list path "pane/#2/items" and the row "r7" this gives "pane/items/r7".
  std::string selector;
  while (!list_path.empty()) {
    const std::string_view segment = list_path.substr(0, list_path.find('/'));
    if (!segment.starts_with('#')) selector.append(segment).push_back('/');
    // The last segment has no slash after it, so its size plus one would run past the end of the
    // view; the minimum stops there and ends the loop.
    list_path.remove_prefix(std::min(segment.size() + 1, list_path.size()));
  }
  return selector.append(row);
}

/// Answers false when the axis is there already.
bool start_glide(ScrollAxisState& axis, double target, float extent, float duration) {
  // Only the check and the starting point use the clamped target; the glide itself is given the
  // target as asked.
  const double reachable = std::min(target, axis.end);
  if (std::abs(reachable - axis.offset) <= 0.5) return false;
  const double reach = kLongestGlide * extent;
  // Skips the far part of a long way. With a reach of 600, an offset of 0 and a reachable target
  // of 4000, the glide starts at 3400 and covers only the last 600.
  axis.offset = std::min(std::max(axis.offset, reachable - reach), reachable + reach);
  axis.velocity = 0;
  axis.glide_to(target, duration);
  return true;
}

}  // namespace

void ScrollRequests::run(Step& step) {
  step.enter(StepPhase::Scroll);
  el::Requests& requests = step.tx.requests;
  // All requests are taken before the early return, so none is left over for a later run.
  const std::vector<el::ScrollReveal> reveals = take_reveals(step);
  const auto bottoms = std::exchange(requests.bottom_requests, {});
  const auto pages = std::exchange(requests.page_requests, {});
  const auto scrolls = std::exchange(requests.scroll_requests, {});
  const bool edited = std::exchange(keyboard_.input_edited, false);
  const bool scrolled = !bottoms.empty() || !pages.empty() || !scrolls.empty();
  if (!scrolled && !edited && reveals.empty()) return;

  // Holds from before must not pull against the moves that follow.
  holds_.drop_all();
  for (const el::ScrollReveal& reveal : reveals) revealer_.reveal(reveal, requests.instant);
  if (edited) reveal_caret();
  if (!bottoms.empty()) scroll_to_bottom(bottoms, requests.instant);
  if (!pages.empty()) scroll_by_pages(pages);
  if (!scrolls.empty()) scroll_to(scrolls, requests.instant);
  // Explicit scrolls ran after the reveals and win over them, so what the reveals of this step
  // held is let go.
  if (scrolled) holds_.drop_reveals();
}

std::vector<el::ScrollReveal> ScrollRequests::take_reveals(Step& step) {
  std::vector<el::ScrollReveal> reveals = std::exchange(step.tx.requests.reveals, {});
  for (auto& [path, list] : scroll_.lists) {
    // A row that hovering selected is under the pointer already.
    const auto row = std::exchange(list.pending_reveal, std::nullopt);
    // The pending row was cleared above in either case, so a row skipped because of hovering is
    // not revealed in a later step.
    if (row && !step.hover_ran) reveals.push_back({row_selector(path.view(), *row)});
  }
  return reveals;
}

void ScrollRequests::reveal_caret() {
  tracks_.step_scroll(0);
  const auto input = tree_.find(keyboard_.focus);
  const auto caret = input ? caret_.rect(tree_, *input) : std::nullopt;
  if (!caret) return;
  // Both axes use the caret as measured before either moved, which works because each call reads
  // only its own axis of it. A commit follows only a vertical move, and only after both calls,
  // since the input's index is needed until then.
  const bool moved_vertically = reveal_caret_on(*input, *caret, true);
  reveal_caret_on(*input, *caret, false);
  if (moved_vertically) move_windows();
}

// Finds the nearest ancestor that scrolls on the given axis, then keeps climbing to learn where
// that viewport shows once the offsets of its own scrolling ancestors are taken off. Answers
// whether the offset changed.
bool ScrollRequests::reveal_caret_on(NodeIndex input, const Rect& caret, bool vertical) {
  std::optional<NodeIndex> viewport;
  Rect visible;
  for (NodeIndex index : tree_.up_from(input)) {
    const Node& node = tree_[index];
    const ScrollState* state = node.scroll() ? scroll_.state_of(index) : nullptr;
    // Tested first: once the viewport is found, each scrolling ancestor above it shifts the
    // rectangle on both axes, whichever axis is being revealed.
    if (viewport && state) {
      visible.x -= static_cast<float>(state->x.offset);
      visible.y -= static_cast<float>(state->y.offset);
    } else if (state && index != input && (vertical ? node.scrolls_y() : node.scrolls_x())) {
      viewport = index;
      visible = node.rect;
    } else if (!viewport && node.extras->anchor) {
      return false;  // An overlay does not scroll with its ancestors.
    }
  }
  if (!viewport) return false;

  const Node& node = tree_[*viewport];
  ScrollState& state = *scroll_.state_of(*viewport);
  const ScrollAxisState& axis = vertical ? state.y : state.x;
  const RevealView view{axis.offset, vertical ? visible.height : visible.width, axis.end,
                        node.scroll()->reveal_margin};
  // Turns the caret's place into one along the scrolled content. With an offset of 100, a viewport
  // top of 50 and a caret at 400, the stretch starts at 100 + 350 = 450; a view 300 high shows 100
  // to 400, so it has to move.
  const double offset =
      view.offset_showing(vertical ? Stretch{axis.offset + (caret.y - visible.y), caret.height}
                                   : Stretch{axis.offset + (caret.x - visible.x), caret.width});
  if (offset == axis.offset) return false;
  if (vertical) {
    state.jump_y(offset, node.sticks_to_bottom());
  } else {
    state.jump_x(offset);
  }
  return true;
}

// Works in two passes: it pins each viewport to its end until the end stops moving, then puts
// those that should glide back towards where they were. Pins hold node ids, because the commits in
// between can remove a viewport.
void ScrollRequests::scroll_to_bottom(std::span<const el::BottomRequest> requests, bool instant) {
  struct Pin {
    NodeId viewport;
    ScrollAxisState before;
    float height;
    bool sticks;
    bool animate;
  };

  tracks_.step_scroll(0);
  std::vector<Pin> pins;
  for (const el::BottomRequest& request : requests) {
    const auto viewport = vertical_viewport_of(request.key);
    if (!viewport) continue;
    const Node& node = tree_[*viewport];
    // The vertical axis is copied before pinning overwrites it; the second pass needs the old
    // offset and glide velocity.
    pins.push_back({node.id, scroll_.state_of(*viewport)->y, node.rect.height,
                    node.sticks_to_bottom(), request.animate && may_glide(instant)});
  }

  // The true end is known only once the last rows have been measured, so go there first.
  const auto pin_all = [&] {
    for (const Pin& pin : pins) {
      ScrollState* state = lookup(scroll_.states, pin.viewport);
      if (!state) continue;
      state->y.stop();
      state->y.offset = state->y.end;
      state->pinned = true;
    }
  };
  // Each commit can measure new rows and move the end, so the pins are set again until no list
  // wants rows or the budget refuses a commit.
  pin_all();
  while (move_windows()) pin_all();

  for (const Pin& pin : pins) {
    ScrollState* state = lookup(scroll_.states, pin.viewport);
    if (!state) continue;
    // Gliding goes downwards only, and over more than half a point; otherwise the viewport stays
    // at the end where pinning left it.
    const bool glides = pin.animate && state->y.end - pin.before.offset > 0.5;
    state->pinned = pin.sticks && !glides;
    if (!glides) continue;
    // With an old offset of 200, an end of 5000 and a longest glide of 900, it starts at 4100;
    // from an old offset of 4500 it starts right there.
    state->y.offset = std::max(pin.before.offset, state->y.end - kLongestGlide * pin.height);
    state->y.gliding = true;
    // A request that arrives during a glide keeps its speed instead of starting from rest.
    state->y.glide_velocity = pin.before.gliding ? pin.before.glide_velocity : 0;
    state->glide_spring = ScrollState::kDefaultGlide;
  }
  // The glide's start can show other rows than the end did.
  move_windows();
}

void ScrollRequests::scroll_by_pages(std::span<const el::PageRequest> requests) {
  tracks_.step_scroll(0);
  for (const el::PageRequest& request : requests) {
    const auto viewport = vertical_viewport_of(request.key);
    if (!viewport) continue;
    hover_.note_user_scroll();
    // Reveals earlier in the same run may have made new holds since `run` dropped them.
    holds_.drop_all();
    const Node& node = tree_[*viewport];
    ScrollState& state = *scroll_.state_of(*viewport);
    const double distance = static_cast<double>(request.pages) * page_length(node.rect.height);
    // Each request starts from the offset that the one before it left, so two requests for the
    // same viewport add up. One commit then serves them all.
    state.jump_y(state.y.offset + distance, node.sticks_to_bottom());
  }
  move_windows();
}

void ScrollRequests::scroll_to(std::span<const el::ScrollRequest> requests, bool instant) {
  tracks_.step_scroll(0);
  std::vector<Jump> jumps;
  for (const el::ScrollRequest& request : requests) {
    // A request relative to an element always jumps; only the other kind may glide.
    const auto jump = request.relative ? jump_to_element(request) : glide_or_jump(request, instant);
    if (jump) jumps.push_back(*jump);
  }
  for (const Jump& jump : jumps) make(jump);

  while (move_windows()) {
    for (Jump& jump : jumps) {
      // The commit may have moved the element, so its offset is worked out anew. If it can no
      // longer be found, the last known offset stays.
      if (jump.relative) jump = jump_to_element(*jump.relative).value_or(jump);
      make(jump);
    }
  }
}

std::optional<ScrollRequests::Jump> ScrollRequests::jump_to_element(
    const el::ScrollRequest& request) const {
  const auto target = target_of(request.key);
  const auto viewport = target ? scroll_.viewport_around(target->first, false, true) : std::nullopt;
  if (!viewport) return std::nullopt;
  const Node& node = tree_[*viewport];
  // With an element at 900, a viewport at 100 and a requested y of 20, the offset is 780, which
  // leaves the element 20 below the viewport's top.
  const double offset = target->second - node.rect.y - request.y.value_or(0);
  // The jump points at the caller's request, which must outlive it; `run` keeps the requests until
  // all jumps are made.
  return Jump{.viewport = node.id, .y = offset, .relative = &request};
}

std::optional<ScrollRequests::Jump> ScrollRequests::glide_or_jump(const el::ScrollRequest& request,
                                                                  bool instant) {
  const auto target = target_of(request.key);
  const auto viewport =
      target ? scroll_.viewport_around(target->first, request.x.has_value(), request.y.has_value())
             : std::nullopt;
  ScrollState* state = viewport ? scroll_.state_of(*viewport) : nullptr;
  if (!state) return std::nullopt;

  const Node& node = tree_[*viewport];
  Jump jump{node.id};
  // Negative offsets become 0, and so does NaN, since `fmax` prefers the number.
  if (request.x && node.scrolls_x()) jump.x = std::fmax(*request.x, 0);
  if (request.y && node.scrolls_y()) jump.y = std::fmax(*request.y, 0);
  if (!request.animated || !may_glide(instant)) return jump;

  state->glide_spring = request.spring;
  const float duration = request.spring.duration;
  // An axis that glides is taken out of the jump, or `make` would overwrite the glide. One that is
  // already there stays in it.
  if (jump.x && start_glide(state->x, *jump.x, node.rect.width, duration)) jump.x.reset();
  if (jump.y && start_glide(state->y, *jump.y, node.rect.height, duration)) {
    jump.y.reset();
    state->pinned = false;
  }
  return jump;
}

void ScrollRequests::make(const Jump& jump) {
  // Looked up by id each time, since a commit between two calls may have removed the viewport.
  const auto viewport = tree_.index_of(jump.viewport);
  ScrollState* state = viewport ? scroll_.state_of(*viewport) : nullptr;
  if (!state) return;
  const double x = state->x.offset;
  const double y = state->y.offset;
  if (jump.x) state->jump_x(*jump.x);
  if (jump.y) state->jump_y(*jump.y, tree_[*viewport].sticks_to_bottom());
  // Making the same jump again without effect leaves the frame count alone.
  if (std::abs(state->x.offset - x) > 0.001 || std::abs(state->y.offset - y) > 0.001) {
    state->jump_frames = 2;
  }
}

std::optional<std::pair<NodeIndex, float>> ScrollRequests::target_of(std::string_view key) const {
  // An element hides a highlight with the same key.
  if (const auto index = tree_.find_named(key)) return std::pair(*index, tree_[*index].rect.y);
  if (const auto highlight = links_.highlight_target(tree_, key)) {
    return std::pair(highlight->node, highlight->rect.y);
  }
  return std::nullopt;
}

std::optional<NodeIndex> ScrollRequests::vertical_viewport_of(std::string_view key) const {
  const auto index = tree_.find_named(key);
  const auto viewport = index ? scroll_.viewport_around(*index, false, true) : std::nullopt;
  // Callers dereference the scroll state unchecked, so a viewport without one counts as none.
  return viewport && scroll_.state_of(*viewport) ? viewport : std::nullopt;
}

bool ScrollRequests::may_glide(bool instant) const {
  return !instant && !motion_.reduced_motion && !ledger_.settled();
}

// False means either that no list wants rows or that the budget gave no ticket, and both end the
// callers' loops. After true, node indices from before the commit must not be used.
bool ScrollRequests::move_windows() {
  if (!scroll_.any_wants_window()) return false;
  auto ticket = budget_.ticket(CommitBudget::Use::Windows);
  if (!ticket) return false;
  recommit_.recommit(std::move(*ticket));
  tracks_.step_scroll(0);
  return true;
}

}  // namespace weft::runtime
