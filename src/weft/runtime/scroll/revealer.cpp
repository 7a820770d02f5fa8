/*
 * Brings a target into view by repeating two steps: approach moves the offset to where the target
 * seems to be, and mount_rows commits the rows now needed, which may change the measurements. The
 * loop ends when the offset no longer moves, no list wants rows or the budget has no ticket left.
 * A smooth reveal makes these jumps first, then glide_from goes back and animates to the offset
 * found. Because a commit makes node indices stale, Origin holds a node id, holds go by path, and
 * each pass locates the target again.
 */
#include "weft/runtime/scroll/revealer.h"

#include <algorithm>
#include <cmath>

#include "weft/el/selector.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/scroll/recommit.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

/// `key` is a row's key, with the list's keys before it or a path inside the row after it.
std::optional<std::size_t> row_named(std::string_view key, const KeyPath& list_path,
                                     const el::VirtualList& rows) {
  // The whole key is tried first, then its tails from the shortest, then its heads from the
  // shortest. "rows/r4" finds the row "r4" by its tail if the list's path fits the rest, and
  // "r4/c1" finds it by its head.
  if (const auto row = rows.index_of(key)) return row;
  for (std::size_t slash = key.size(); slash-- > 0;) {
    if (key[slash] != '/') continue;
    const std::string_view tail = key.substr(slash + 1);
    const auto row = rows.index_of(tail);
    if (row && flight::selects_under(key, list_path.view(), tail)) return row;
  }
  for (std::size_t slash = key.find('/'); slash != key.npos; slash = key.find('/', slash + 1)) {
    if (const auto row = rows.index_of(key.substr(0, slash))) return row;
  }
  return std::nullopt;
}

}  // namespace

void Revealer::reveal(const el::ScrollReveal& request, bool instant) {
  const bool glides = request.smooth && !instant && !motion_.reduced_motion && !ledger_.settled();
  std::optional<Origin> origin;
  budget_.begin_request(CommitBudget::Use::Reveal);
  budget_.begin_request(CommitBudget::Use::Glide);
  while (auto ticket = budget_.ticket(CommitBudget::Use::Reveal)) {
    // While a glide is to follow, the passes commit as instant, since their jumps are only steps
    // towards its end.
    if (!approach(request, origin) || !mount_rows(std::move(*ticket), instant || glides)) break;
  }
  if (glides && origin) glide_from(*origin);
  // Comes last because it needs the target mounted, and it looks the target up again in the
  // committed tree.
  reveal_horizontally(request);
}

std::optional<Revealer::Located> Revealer::locate_mounted(const el::ScrollReveal& request) const {
  const auto target = targets_.find(request);
  const auto viewport = target ? vertical_viewport_above(tree_, target->node) : std::nullopt;
  if (!viewport) return std::nullopt;
  return Located{.viewport = *viewport,
                 .node = target->node,
                 .shown = shown_stretch(*target, *viewport),
                 .settled = {target->rect.y - tree_[*viewport].rect.y, target->rect.height},
                 .settled_overflow = scroll_.content().settled_overflow(*viewport)};
}

/// Rows of a growth stack lie where their present heights put them, not where they are laid out.
Stretch Revealer::shown_stretch(const RevealTarget& target, NodeIndex viewport) const {
  // The viewport must be an ancestor of the target, as the climb reads each parent unchecked. The
  // innermost growth stack decides the result. If it starts at 100 with a top inset of 10 and a
  // gap of 8, and the rows before have present heights 40 and 25, the row starts at 110 + 48 + 33
  // = 191.
  const float viewport_top = tree_[viewport].rect.y;
  for (NodeIndex row = target.node; row != viewport; row = *tree_.parent(row)) {
    const NodeIndex parent = *tree_.parent(row);
    const Stack* stack = scroll_.content().stack_of(parent);
    if (!stack) continue;

    Stretch shown{target.rect.y - tree_[row].rect.y, target.rect.height};
    shown.start += static_cast<double>(tree_[parent].rect.y - viewport_top) + stack->top_inset;
    for (NodeId id : stack->rows) {
      const weft_motion::GrowTrack* track = lookup(motion_.grows, id);
      if (id == tree_[row].id) {
        // Only the row itself takes its present height; a highlight or an element inside it keeps
        // its laid-out height.
        if (track && row == target.node && !target.highlight) shown.length = track->current;
        break;
      }
      if (track) shown.start += track->current + stack->gap;
    }
    return shown;
  }
  return {target.rect.y - viewport_top, target.rect.height};
}

std::optional<Revealer::Located> Revealer::locate_row(const el::ScrollReveal& request) const {
  std::optional<Located> located;
  std::optional<NodeIndex> first_list;
  for (const auto& [path, list] : scroll_.lists) {
    const auto index = tree_.find(path);
    const auto viewport = tree_.find(list.viewport);
    // Several lists may hold the key. The one earliest in the tree wins, whatever the order of the
    // map.
    if (!index || !viewport || (first_list && *first_list < *index)) continue;
    const el::VirtualList& rows = list.rows;
    const auto row =
        in_scope(path.view(), request.scope) ? row_named(request.key, path, rows) : std::nullopt;
    if (!row) continue;

    // With list_top 50, pad_top 10 and 900 of rows before it, the row starts at 960. Row heights
    // that are still estimates make this approximate, so a later pass locates the mounted row
    // instead.
    const double top = static_cast<double>(rows.list_top) + rows.pad_top;
    const Stretch stretch{top + rows.prefix(*row), rows.height(rows.keys()[*row])};
    const double bottom = top + rows.prefix(rows.size()) + rows.pad_bottom;
    located = {*viewport, std::nullopt, stretch, stretch, bottom - rows.extent};
    first_list = index;
  }
  return located;
}

bool Revealer::approach(const el::ScrollReveal& request, std::optional<Origin>& origin) {
  auto target = locate_mounted(request);
  if (!target) target = locate_row(request);
  ScrollState* state = target ? scroll_.state_of(target->viewport) : nullptr;
  const auto cover = state ? targets_.stuck_cover(target->viewport, target->node) : std::nullopt;
  // Covers both a missing viewport state and a target that is itself stuck in full view. Neither
  // moves the offset nor leaves a hold.
  if (!cover) return false;

  const Node& viewport = tree_[target->viewport];
  ScrollAxisState& y = state->y;
  y.end = std::max(scroll_.content().overflow_y(target->viewport), 0.0);
  // Copied before the axis is stopped, so that glide_from can restore the glide and velocity that
  // were under way.
  if (!origin) origin = {viewport.id, y, viewport.rect.height};

  RevealView view{y.offset, viewport.rect.height, y.end, viewport.scroll()->reveal_margin};
  const double offset = view.offset_showing(target->shown.below_cover(*cover), request.center);
  view.end = target->settled_overflow;
  const double settled = view.offset_showing(target->settled.below_cover(*cover), request.center);
  // Read before pinned is cleared below, and placed before the early return, so a target already
  // in view is held too. The end counts only if the reveal reaches it both at present heights and
  // at settled ones.
  hold(request, target->viewport,
       viewport.sticks_to_bottom() && (state->pinned || offset >= y.end - 0.5) &&
           settled >= view.end - 0.5);

  y.stop();
  state->pinned = false;
  // Less than half a point counts as arrived, which ends the passes.
  if (std::abs(offset - y.offset) < 0.5) return false;
  state->jump_y(offset, false);
  return true;
}

// Keeps one hold for each viewport path. Later passes of the same request cannot take back an
// at_end that an earlier one set, but a different request starts afresh.
void Revealer::hold(const el::ScrollReveal& request, NodeIndex viewport, bool at_end) {
  const KeyPath& path = tree_[viewport].path;
  const auto held = std::ranges::find(holds_.reveals, path, &Reveal::viewport);
  if (held == holds_.reveals.end()) return holds_.reveals.push_back({request, path, at_end});
  *held = {request, path, at_end || (held->target == request && held->at_end)};
}

bool Revealer::mount_rows(CommitBudget::Ticket ticket, bool instant) {
  // Without a commit the measurements stay as they are, so another pass would find nothing new.
  if (!scroll_.any_wants_window()) return false;
  recommit_.recommit(std::move(ticket), instant);
  return true;
}

/// Goes back towards where the reveal began, and glides to where it ended.
void Revealer::glide_from(const Origin& origin) {
  ScrollState* state = lookup(scroll_.states, origin.viewport);
  if (!state || std::abs(state->y.offset - origin.y.offset) <= 0.5) return;
  ScrollAxisState& y = state->y;
  const double target = y.offset;
  const double reach = kLongestGlide * origin.extent;
  // A far reveal does not glide the whole way: with a reach of 800, going from 0 to 5000 starts at
  // 4200.
  y.offset = std::clamp(origin.y.offset, target - reach, target + reach);
  y.gliding = origin.y.gliding;
  y.glide_velocity = origin.y.glide_velocity;
  y.glide_to(target, ScrollState::kDefaultGlide.duration);
  state->glide_spring = ScrollState::kDefaultGlide;
  state->shrink_glide = state->pinned = false;
  state->wheel_input = true;
  // The passes mounted the rows around the target, so the rows around the glide's start may need a
  // commit of their own.
  if (auto ticket = budget_.ticket(CommitBudget::Use::Glide)) mount_rows(std::move(*ticket), true);
}

void Revealer::reveal_horizontally(const el::ScrollReveal& request) {
  const auto target = targets_.find(request);
  const auto parent = target ? tree_.parent(target->node) : std::nullopt;
  // The search starts at the parent, so a target that scrolls sideways is not taken for its own
  // viewport. Centring is not passed on here.
  const auto viewport = parent ? scroll_.viewport_around(*parent, true, false) : std::nullopt;
  ScrollState* state = viewport ? scroll_.state_of(*viewport) : nullptr;
  if (!state) return;
  const Node& node = tree_[*viewport];
  state->x.end = std::max(scroll_.content().overflow_x(*viewport), 0.0);
  const RevealView view{state->x.offset, node.rect.width, state->x.end,
                        node.scroll()->reveal_margin};
  const double offset = view.offset_showing({target->rect.x - node.rect.x, target->rect.width});
  if (offset != state->x.offset) state->jump_x(offset);
}

}  // namespace weft::runtime
