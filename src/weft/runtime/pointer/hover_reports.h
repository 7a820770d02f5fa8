#pragma once

#include <span>
#include <vector>

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/key_path.h"

namespace weft::runtime {

class HitTest;
struct Node;

struct HoverReportsNeeds {
  Timeline& timeline_;
  ActionSink& actions_;
  const NodeTree& tree_;
  PointerState& pointer_;
  const HitTest& hits_;
};

/// Tells elements with a hover-change handler when the pointer enters and leaves them, at once or
/// after their delays. Every report that hover is on is followed by one that it is off.
class HoverReports : HoverReportsNeeds {
 public:
  explicit HoverReports(HoverReportsNeeds needs) : HoverReportsNeeds(needs) {}

  /// Works out `next` without telling anyone.
  void look();
  /// Makes `next` the within set. Under a hold, the set only loses the elements that are gone.
  void apply(bool hold);
  /// The listening elements that the pointer is inside, and those that it will be.
  std::span<const KeyPath> within() const { return within_; }
  std::span<const KeyPath> next() const { return next_; }

  bool has_delays() const { return !delays_.empty(); }
  void fire_due_delays();
  void drop_pending_enters();
  /// The node is about to be dropped from the tree.
  void forget(const Node& node);

 private:
  struct Delay {
    KeyPath path;
    bool entering = false;
    /// On the input clock.
    double due = 0;
  };

  bool is_delayed(const KeyPath& path) const;
  void settle_delays();
  void settle_delay(const KeyPath& path);
  void report_delayed(const KeyPath& path, bool entering);

  std::vector<KeyPath> within_;
  std::vector<KeyPath> next_;
  /// The elements with delays that were last told that hover is on.
  std::vector<KeyPath> reported_;
  std::vector<Delay> delays_;
  std::vector<KeyPath> candidates_;
};

}  // namespace weft::runtime
