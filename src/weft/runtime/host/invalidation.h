#pragma once

#include <span>
#include <utility>
#include <vector>

#include "weft/runtime/lifecycle.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class ActionDispatcher;
class CommitScheduler;
class Committer;
class FocusController;
class FrameDriver;
class FrameStep;
class HostReplies;
class Inspector;
class Keyboard;
class LiveLatch;
class Runtime;
class StageHost;
class Transactions;
class WindowEvents;
namespace runtime_tests {
struct InvalidationWriter;
}  // namespace runtime_tests

/// The marks of what is out of date as a part holds them that only finds something out of date:
/// it can raise a mark, and neither read one nor clear it. See `Invalidation`.
class InvalidationMarks {
 public:
  /// Leave to mark the view stale: the host's entry points, the window's events, the driver's
  /// updates and polls, the scheduler, the stage, keys, the focus, the transactions that latch what
  /// handlers ask for, host replies and pick reads.
  using ViewKey = SharedKey<struct ViewLeave, Runtime, WindowEvents, FrameDriver, CommitScheduler,
                            StageHost, Keyboard, FocusController, Transactions, HostReplies,
                            Inspector, runtime_tests::InvalidationWriter>;

  /// Leave to say that the fonts changed: the host's entry point, the frame step that finds the
  /// chosen families changed, and the transactions that choose them.
  using FontsKey = SharedKey<struct FontsLeave, Runtime, FrameStep, Transactions,
                             runtime_tests::InvalidationWriter>;

  /// Leave to have live values read again, for the input that was handled without a commit.
  using RelatchKey = SharedKey<struct RelatchLeave, Keyboard, ActionDispatcher>;

  // Raised by many.

  void mark_dirty(ViewKey key) {
    key.lifecycle().require_outside_commit(
        "the view is marked stale outside a commit; the apply marks it outdated");
    dirty_ = true;
  }
  void fonts_changed(FontsKey key) {
    key.lifecycle().require_outside_commit("fonts change outside a commit");
    dirty_ = relayout_ = caches_stale_ = true;
  }
  void ask_relatch(RelatchKey key) {
    key.lifecycle().require_outside_commit("input is handled outside a commit");
    relatch_live_ = true;
  }

  // The focus's, when the apply moves it after the view has run.

  void outdate_view(Passkey<FocusController> key) {
    key.lifecycle().require_committing(CommitStage::Applying,
                                       "the view is outdated by what a commit's apply changes");
    view_outdated_ = true;
  }

  // The window events'.

  void ask_relayout(Passkey<WindowEvents> key) {
    key.lifecycle().require_outside_commit("the window asks for relayout outside a commit");
    relayout_ = true;
  }
  void ask_settle(Passkey<WindowEvents> key) {
    key.lifecycle().require_outside_commit("the window asks to settle outside a commit");
    settle_ = true;
  }

  // The scheduler's, before it decides on a commit.

  void image_reshaped(NodeId id, Passkey<CommitScheduler> key) {
    key.lifecycle().require_outside_commit("an image's ratio is checked outside a commit");
    changed_images_.push_back(id);
    relayout_ = true;
  }

  // The stage's.

  void refresh_caches(Passkey<StageHost> key) {
    key.lifecycle().require_outside_commit("the stage refreshes caches outside a commit");
    caches_stale_ = true;
  }

  // The latch's.

  void resize_live_text(Passkey<LiveLatch> key) {
    key.lifecycle().require_outside_commit("live values are latched outside a commit");
    live_text_resized_ = true;
  }

 protected:
  InvalidationMarks() = default;
  ~InvalidationMarks() = default;
  InvalidationMarks(const InvalidationMarks&) = default;
  InvalidationMarks& operator=(const InvalidationMarks&) = default;

  bool dirty_ = true;
  bool view_outdated_ = false;
  bool relayout_ = false;
  bool settle_ = false;
  bool caches_stale_ = false;
  bool relatch_live_ = false;
  bool live_text_resized_ = false;
  std::vector<NodeId> changed_images_;
};

/// What is out of date, and so what the next commit must redo. `CommitLedger` keeps the count.
///
/// Many parts find something out of date, so each kind of raise has its own key, which only the
/// parts that raise that kind can make, and a part that only raises holds the marks alone
/// (`InvalidationMarks`); what is cleared, the committer clears when it applies a
/// commit or takes the stale caches, the scheduler for what the view read, the window's events for
/// the mark of the host's own resize, and the latch for the live values it has read. A commit
/// clears what it redid when it applies, so none of that may be raised while one runs but the
/// outdated view, which exists for that: what the apply finds the view must see again.
class Invalidation final : public InvalidationMarks {
 public:
  /// The view must run again.
  bool dirty() const { return dirty_; }
  /// The running commit changed the state after its view had run, so another must follow.
  bool view_outdated() const { return view_outdated_; }
  /// The layout must be solved again.
  bool relayout() const { return relayout_; }
  /// That relayout comes from a resize which the host made itself.
  bool resize_mark() const { return resize_mark_; }
  /// The next commit applies without animation, as when the window is first shown.
  bool settle() const { return settle_; }
  /// Nothing that was built or measured before may be reused. The commit takes it.
  bool caches_stale() const { return caches_stale_; }
  /// Live values must be read again even though none has woken the window.
  bool relatch_live() const { return relatch_live_; }
  /// A live text changed to one that measures otherwise, so the layout must be solved again with
  /// it, though the view is as it was.
  bool live_text_resized() const { return live_text_resized_; }
  /// Image nodes whose aspect ratio changed since the last commit.
  std::span<const NodeId> changed_images() const { return changed_images_; }
  /// Something that the last view read of the layout has moved.
  bool read_moved() const { return read_moved_; }

  // The window events'.

  /// Whether the relayout asked for comes from a resize that the host made itself.
  void mark_resize(bool by_host, Passkey<WindowEvents> key) {
    key.lifecycle().require_outside_commit("the window is resized outside a commit");
    resize_mark_ = by_host;
  }

  // The scheduler's, before it decides on a commit.

  void set_read_moved(bool moved, Passkey<CommitScheduler> key) {
    key.lifecycle().require_outside_commit("what the view read is checked outside a commit");
    read_moved_ = moved;
  }

  // The latch's, which reads live values again while any ramps, and after each commit if the tree
  // has any. It sets it within the apply too.

  void set_relatch_live(bool relatch, Passkey<LiveLatch> /*key*/) { relatch_live_ = relatch; }
  bool take_relatch_live(Passkey<LiveLatch> key) {
    key.lifecycle().require_outside_commit("live values are latched outside a commit");
    return std::exchange(relatch_live_, false);
  }

  // The commit's.

  bool take_caches_stale(Passkey<Committer> key) {
    key.lifecycle().require_committing(CommitStage::Measuring,
                                       "a commit takes the stale caches as it measures");
    return std::exchange(caches_stale_, false);
  }
  /// The tree matches the state again, but for what the apply outdated.
  void committed(Passkey<Committer> key) {
    key.lifecycle().require_committing(CommitStage::Applying,
                                       "what was out of date is cleared when a commit applies");
    dirty_ = view_outdated_;
    view_outdated_ = relayout_ = resize_mark_ = settle_ = live_text_resized_ = false;
    changed_images_.clear();
  }

 private:
  bool resize_mark_ = false;
  bool read_moved_ = false;
};

}  // namespace weft::runtime
