/*
 * Handles a file drag in two stages. The calls that report the drag keep it in `drag_` and push
 * actions; `run` plays an action later, inside a transaction, and calls the elements' handlers.
 * Both stages find the target through `drop_aim`, the second one anew because the tree may have
 * changed in between. `hover_` remembers who was told of the files, so that one hover ends before
 * another begins or the files are handed over.
 */
#include "weft/runtime/pointer/file_drops.h"

#include <ranges>
#include <utility>

#include "weft/el/tx.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/state/focus_queries.h"

namespace weft::runtime {

using Phase = action::Files::Phase;

void FileDrops::drag_files(Paths paths, std::optional<Point> point) {
  // The drag copies the paths and the aim reads them, so both must come before the move into the
  // action.
  drag_ = Drag{paths, point, drop_aim(paths, point)};
  actions_.push(action::Files{Phase::Hover, point, std::move(paths)});
}

// A new aim queues a hover at once. Under an unchanged aim that accepts, three moves before the
// next `run` queue one move action, which carries no point because `run` reads the latest from the
// drag.
bool FileDrops::drag_files_to(std::optional<Point> point) {
  if (!drag_) return false;
  const bool moved = std::exchange(drag_->point, point) != point;
  const Aim aim = drop_aim(drag_->paths, point);
  if (std::exchange(drag_->aim, aim) != aim) {
    actions_.push(action::Files{Phase::Hover, point, drag_->paths});
    return true;
  }
  if (!moved || drag_->move_queued || !aim.accepts || !spec_of(aim.path).on_drop_move) return false;
  drag_->move_queued = true;
  actions_.push(action::Files{Phase::Move});
  return true;
}

void FileDrops::drop_files(Paths paths, std::optional<Point> point) {
  // A move action that is still queued then finds no drag and does nothing. `hover_` stays set,
  // for `deliver` to end.
  drag_.reset();
  actions_.push(action::Files{Phase::Drop, point, std::move(paths)});
}

void FileDrops::drag_files_leave() {
  if (std::exchange(drag_, std::nullopt)) actions_.push(action::Files{Phase::Leave});
}

bool FileDrops::run(const action::Files& files, el::Tx& tx) {
  switch (files.phase) {
    case Phase::Hover: return hover_files(files.paths, files.point, tx);
    case Phase::Drop: return deliver(files.paths, files.point, tx);
    case Phase::Leave: return set_drop_hover({}, std::nullopt, tx);
    case Phase::Move: break;
  }
  if (!drag_) return false;
  // Cleared before the handlers run, so that the next move can queue again.
  drag_->move_queued = false;
  return hover_files(drag_->paths, drag_->point, tx);
}

/// The topmost of the hit areas and drop zones.
std::optional<NodeIndex> FileDrops::element_at(Point point) const {
  const auto node_under = [&](const auto& area) -> std::optional<NodeIndex> {
    if (!hits_.area_contains(area.id, area.rect, point)) return std::nullopt;
    const auto index = tree_.index_of(area.id);
    return index && tree_.interactive(*index) ? index : std::nullopt;
  };
  std::optional<NodeIndex> zone;
  // Where the hits above the zone begin. With 3 here and five hits, positions 4 and 3 are tried
  // before the zone wins; without a zone it stays 0 and every hit is tried.
  std::size_t first_hit = 0;
  for (const CoveredTarget& area : std::views::reverse(records_.drop_targets)) {
    zone = node_under(area);
    if (!zone) continue;
    first_hit = area.first_hit;
    break;
  }
  for (std::size_t position = records_.hits.size(); position-- > first_hit;) {
    if (const auto above = node_under(records_.hits[position])) return above;
  }
  return zone;
}

/// An element that takes none of the files is a target only if it wants to say so.
std::optional<FileDrops::Aim> FileDrops::aim_at(NodeIndex index, const Paths& paths) const {
  const Node& node = tree_[index];
  if (!node.handlers->drop || !tree_.interactive(index)) return std::nullopt;
  const el::DropSpec& spec = *node.handlers->drop;
  const bool accepts = !spec.split(paths).accepted.empty();
  if (!accepts && !spec.on_drop_rejected && !spec.on_rejected_hover) return std::nullopt;
  return Aim{node.path, accepts};
}

FileDrops::Aim FileDrops::drop_aim(const Paths& paths, std::optional<Point> point) const {
  if (paths.empty() || (point && !hits_.in_window(*point))) return {};
  const auto start = point ? element_at(*point) : std::nullopt;
  // Under an open modal, a point that hits nothing aims at nothing; without a modal it falls
  // through to the root below.
  if (point && !start && tree_.modal_root()) return {};
  for (auto at = start; at; at = tree_.parent(*at)) {
    if (const auto aim = aim_at(*at, paths)) return *aim;
  }
  const auto root = tree_.modal_root() ? tree_.modal_root() : application_root(tree_, app_);
  return root ? aim_at(*root, paths).value_or(Aim{}) : Aim{};
}

/// No handlers at all for an element that is gone.
const el::DropSpec& FileDrops::spec_of(const KeyPath& path) const {
  static const el::DropSpec none;
  const auto index = tree_.find(path);
  return index ? *tree_[*index].handlers->drop : none;
}

std::optional<el::PointerEvent> FileDrops::drop_point(const KeyPath& path,
                                                      std::optional<Point> point) const {
  const auto index = tree_.find(path);
  if (!index || !point) return std::nullopt;
  return el::PointerEvent{hits_.local_point(*index, *point), *point};
}

bool FileDrops::hover_files(const Paths& paths, std::optional<Point> point, el::Tx& tx) {
  const Aim aim = drop_aim(paths, point);
  // The next `drag_files_to` compares with this aim, so a target that changed with the tree does
  // not queue a second hover.
  if (drag_) drag_->aim = aim;
  const bool told = set_drop_hover(aim, point, tx);

  const el::PointerHandler& on_move = spec_of(aim.path).on_drop_move;
  const auto at = drop_point(aim.path, point);
  if (!aim.accepts || !on_move || !at) return told;
  log_.trace({"drop-move:", aim.path.view()});
  tx.input.drop_point = at;
  on_move(app_.states(), *at, tx);
  tx.input.drop_point.reset();
  return true;
}

bool FileDrops::deliver(const Paths& paths, std::optional<Point> point, el::Tx& tx) {
  const KeyPath target = drop_aim(paths, point).path;
  bool ran = set_drop_hover({}, std::nullopt, tx);
  const auto hand_over = [&](std::string_view label, const el::PathsHandler& handler,
                             const Paths& share) {
    if (!handler || share.empty()) return;
    log_.trace({label, std::to_string(share.size()), ":", target.view()});
    handler(app_.states(), share, tx);
    ran = true;
  };
  const el::DropSpec& spec = spec_of(target);
  // One drop can reach both handlers: of three files with one refused, `on_drop_files` gets two
  // and `on_drop_rejected` gets one.
  const el::DropSpec::Split split = spec.split(paths);
  tx.input.drop_point = drop_point(target, point);
  hand_over("drop-files:", spec.on_drop_files, split.accepted);
  hand_over("drop-rejected:", spec.on_drop_rejected, split.rejected);
  tx.input.drop_point.reset();
  return ran;
}

// `tell_hover` reads `hover_`, so the old target hears false before the new aim replaces it. An
// aim includes `accepts`: an element that starts to refuse the files hears false as the accepting
// target, then true as the refusing one. The kept handler is emptied in between, or the new target
// could call the old one's.
bool FileDrops::set_drop_hover(const Aim& aim, std::optional<Point> point, el::Tx& tx) {
  if (aim == hover_) return false;
  const bool told_old = tell_hover(false, tx);
  hover_ = aim;
  hover_handler_ = {};
  tx.input.drop_point = drop_point(aim.path, point);
  const bool told_new = tell_hover(true, tx);
  tx.input.drop_point.reset();
  return told_old || told_new;
}

bool FileDrops::tell_hover(bool hovered, el::Tx& tx) {
  const el::DropSpec& spec = spec_of(hover_.path);
  // The handler in the current tree wins; the kept one serves when the element has gone or no
  // longer sets one.
  if (const auto& current = hover_.accepts ? spec.on_drop_hover : spec.on_rejected_hover) {
    hover_handler_ = current;
  }
  if (!hover_handler_) return false;
  log_.trace({hover_.accepts ? "drop-hover:" : "drop-rejected-hover:", hovered ? "true:" : "false:",
              hover_.path.view()});
  hover_handler_(app_.states(), hovered, tx);
  return true;
}

}  // namespace weft::runtime
