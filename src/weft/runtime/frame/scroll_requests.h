#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "weft/el/requests.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct Step;

class Revealer;

struct ScrollRequestsNeeds {
  const CommitLedger& ledger_;
  CommitBudget& budget_;
  const NodeTree& tree_;
  const MotionState& motion_;
  ScrollModel& scroll_;
  ScrollHolds& holds_;
  MotionTracks& tracks_;
  const TextLinks& links_;
  const Caret& caret_;
  KeyboardState& keyboard_;
  HoverTracker& hover_;
  Recommit& recommit_;
  Revealer& revealer_;
};

/// Scrolls where handlers asked, once the layout is that of the new state. Scrolling can mount
/// other rows and so move its own target, which is therefore looked up again after each commit.
class ScrollRequests : ScrollRequestsNeeds {
 public:
  explicit ScrollRequests(ScrollRequestsNeeds needs) : ScrollRequestsNeeds(needs) {}

  /// Takes the step's reveal, bottom, page and scroll requests, and follows an edited caret.
  void run(Step& step);

 private:
  /// A move without animation, which is made again after each commit that follows it.
  struct Jump {
    NodeId viewport = NodeId::None;
    std::optional<double> x{};
    std::optional<double> y{};
    /// Set when the offsets come from where an element is.
    const el::ScrollRequest* relative = nullptr;
  };

  std::vector<el::ScrollReveal> take_reveals(Step& step);
  void reveal_caret();
  bool reveal_caret_on(NodeIndex input, const Rect& caret, bool vertical);
  void scroll_to_bottom(std::span<const el::BottomRequest> requests, bool instant);
  void scroll_by_pages(std::span<const el::PageRequest> requests);
  void scroll_to(std::span<const el::ScrollRequest> requests, bool instant);
  std::optional<Jump> jump_to_element(const el::ScrollRequest& request) const;
  std::optional<Jump> glide_or_jump(const el::ScrollRequest& request, bool instant);
  void make(const Jump& jump);

  /// The node that a key names and the top of what it names there: an element or a highlight.
  std::optional<std::pair<NodeIndex, float>> target_of(std::string_view key) const;
  std::optional<NodeIndex> vertical_viewport_of(std::string_view key) const;
  bool may_glide(bool instant) const;
  /// Commits if a list needs other rows for its new offset and the budget allows; answers whether
  /// it did.
  bool move_windows();
};

}  // namespace weft::runtime
