#pragma once

#include <optional>
#include <string>
#include <vector>

#include "weft/el/handlers.h"
#include "weft/runtime/host/action.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class HitTest;

struct FileDropsNeeds {
  const Application& app_;
  ActionSink& actions_;
  EventSink& log_;
  const NodeTree& tree_;
  const PaintRecords& records_;
  const HitTest& hits_;
};

/// Files that are dragged in from other applications. Points are window points; without one, the
/// files go to the open modal or to the root.
class FileDrops : FileDropsNeeds {
 public:
  using Paths = std::vector<std::string>;

  explicit FileDrops(FileDropsNeeds needs) : FileDropsNeeds(needs) {}

  void drag_files(Paths paths, std::optional<Point> point);
  /// Answers whether that calls for a frame.
  bool drag_files_to(std::optional<Point> point);
  void drop_files(Paths paths, std::optional<Point> point);
  void drag_files_leave();
  bool active() const { return drag_.has_value(); }

  /// Answers whether a handler ran.
  bool run(const action::Files& files, el::Tx& tx);

 private:
  /// The empty path aims at nothing.
  struct Aim {
    KeyPath path{};
    /// The element takes at least one of the files.
    bool accepts = false;

    bool operator==(const Aim&) const = default;
  };

  struct Drag {
    Paths paths;
    std::optional<Point> point;
    Aim aim;
    bool move_queued = false;
  };

  std::optional<NodeIndex> element_at(Point point) const;
  std::optional<Aim> aim_at(NodeIndex index, const Paths& paths) const;
  Aim drop_aim(const Paths& paths, std::optional<Point> point) const;
  const el::DropSpec& spec_of(const KeyPath& path) const;
  std::optional<el::PointerEvent> drop_point(const KeyPath& path, std::optional<Point> point) const;

  bool hover_files(const Paths& paths, std::optional<Point> point, el::Tx& tx);
  bool deliver(const Paths& paths, std::optional<Point> point, el::Tx& tx);
  bool set_drop_hover(const Aim& aim, std::optional<Point> point, el::Tx& tx);
  bool tell_hover(bool hovered, el::Tx& tx);

  std::optional<Drag> drag_;
  /// Who was last told that files hover, and through which handler, in case the element goes.
  Aim hover_;
  el::FlagHandler hover_handler_;
};

}  // namespace weft::runtime
