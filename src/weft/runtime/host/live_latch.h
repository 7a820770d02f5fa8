#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "weft/core/live_source.h"
#include "weft/events/live.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct Node;

struct LiveLatchNeeds {
  const Lifecycle& lifecycle_;
  const WindowEnv& env_;
  weft::text::TextSystem& text_;
  const Timeline& timeline_;
  Invalidation& invalidation_;
  const NodeTree& tree_;
  LiveValues& values_;
  weft_motion::Scene& scene_;
};

/// Lets values that other threads change reach the screen without a commit: their sources wake
/// the window, and once per frame the values are copied into the motion scene and, beside the
/// committed nodes, into `LiveValues`. What it read last of each source it keeps itself, by node,
/// and each commit carries that on.
class LiveLatch : LiveLatchNeeds {
 public:
  explicit LiveLatch(LiveLatchNeeds needs);
  LiveLatch(const LiveLatch&) = delete;
  LiveLatch& operator=(const LiveLatch&) = delete;
  ~LiveLatch();

  /// `wake` is called on the thread that changed a value.
  void set_waker(std::function<void()> wake);
  /// A hidden window is not woken, and catches up when it is shown.
  void set_visible(bool visible);
  bool visible() const { return visible_; }
  /// The window's hook, for what wakes it without being a source, such as a playing video.
  const std::shared_ptr<live::Wake>& wake() const { return wake_; }

  /// After a commit: follows the sources that the tree uses, and reads them all in the next latch.
  void subscribe();
  /// After nodes were removed.
  void drop_unused();
  bool wants_frame() const;
  /// Whether a source changed since the last call.
  bool take_woken();
  /// Before a step's main commit, so that a live text that measures otherwise than the one shown
  /// is laid out by that commit, in the same frame.
  void latch_texts(bool woken);
  /// Answers whether a value is still ramping.
  bool latch(bool woken);

  /// Before `next` is installed: its nodes go on from what was read and shown for the bindings of
  /// theirs that keep their target and source, and from the live texts shown over the texts that
  /// they keep; their live texts are read afresh.
  void carry(const NodeTree& previous, const NodeTree& next, bool settling);
  /// Whether the last reading of the node's binding of this target was part of a ramp.
  bool ramping(NodeId id, live::Target target) const;

 private:
  void follow_sources();
  void subscribe_to(live::Source& source);
  void drop_subscriptions();
  /// What was last read of one binding.
  struct Reading {
    live::Target target = live::Target::Opacity;
    std::optional<live::Lanes> last;
    bool ramping = false;
  };
  /// What was last read for one node of the committed tree.
  struct Readings {
    std::vector<Reading> bindings;
    /// The version of the live text that the node shows.
    std::optional<std::uint64_t> text_version;
  };

  void latch_text(const Node& node);
  void latch_bindings(const Node& node);
  void write_binding(NodeId id, live::Target target, live::Lanes lanes,
                     std::optional<weft_motion::Spring> spring);

  std::shared_ptr<live::Wake> wake_;
  /// Identifies this window to ramps.
  std::shared_ptr<const void> reader_;
  std::vector<std::shared_ptr<live::Subscription>> subscriptions_;
  NodeMap<Readings> readings_;
  bool visible_ = true;
};

}  // namespace weft::runtime
