#pragma once

#include <cstdint>
#include <source_location>
#include <type_traits>

#include "base/fatal.h"

namespace weft::runtime {

/// The phases of a frame step, in the order in which they run. Each runs once.
enum class StepPhase : std::uint8_t {
  Begun,
  /// The clocks move, and so do the timers and delays that fall due.
  Time,
  /// The application and the stage are polled.
  Poll,
  /// Queued actions are handled; a routed one may commit first.
  Actions,
  /// The step's main commit, if anything calls for it.
  Commit,
  /// Scroll requests and reveals, which may commit again to mount rows.
  Scroll,
  /// One more commit, if the view follows a caret that moved.
  Caret,
  /// Selection requests settle, and their changes are queued.
  Selection,
  /// Motion moves on, and the frame is painted.
  Paint,
};

/// How far a commit has come. Each stage follows the one before it.
enum class CommitStage : std::uint8_t {
  /// No commit runs.
  None,
  /// The view runs and its elements are laid out in a spare tree, the focus moves within that
  /// tree, and all of it may run again; a measurement that is thrown away stops here.
  Measuring,
  /// The motion apply carries the spare tree into the scene and installs it.
  Applying,
  /// What refers to the nodes follows the installed tree.
  Finishing,
};

/// Where a window's runtime stands: between frame steps or in a phase of one, and how far the
/// commit that runs, if one does, has come. The frame step and the commit move it on; the writers
/// of the records that many parts share check it in each of their mutators, so that a record
/// changes only in the phases that may change it. Application code runs inside a `NoTransitions`,
/// which no phase may be left in.
class Lifecycle {
 public:
  using Where = std::source_location;

  bool stepping() const { return stepping_; }
  StepPhase step() const { return step_; }
  CommitStage commit() const { return commit_; }
  bool committing() const { return commit_ != CommitStage::None; }

  // Moving on, by the frame step and the commit alone.

  void begin_step(Where where = Where::current()) {
    allow_transition(where);
    base::require(!stepping_ && !committing(), "a frame step starts between steps", where);
    stepping_ = true;
    step_ = StepPhase::Begun;
  }
  void enter(StepPhase next, Where where = Where::current()) {
    allow_transition(where);
    base::require(stepping_ && next > step_ && !committing(),
                  "a frame step's phases run once each and in order, never within a commit", where);
    step_ = next;
  }
  void end_step(Where where = Where::current()) {
    allow_transition(where);
    base::require(stepping_ && !committing(), "a frame step ends outside a commit", where);
    stepping_ = false;
    step_ = StepPhase::Begun;
  }
  void advance(CommitStage next, Where where = Where::current()) {
    allow_transition(where);
    base::require(next > commit_,
                  "a commit's stages run in order, and a commit never starts within one", where);
    commit_ = next;
  }
  void end_commit(Where where = Where::current()) {
    allow_transition(where);
    base::require(committing(), "only a commit that runs ends", where);
    commit_ = CommitStage::None;
  }

  // What the mutators check.

  void require_committing(CommitStage at_least, const char* message,
                          Where where = Where::current()) const {
    base::require(commit_ >= at_least, message, where);
  }
  void require_outside_commit(const char* message, Where where = Where::current()) const {
    base::require(!committing(), message, where);
  }

  /// A commit, or a measurement that is thrown away, from its first stage to its end. Only it
  /// moves the lifecycle on while it lives: what runs within it, the view, the handlers that moving
  /// the focus calls, the motion apply, runs as in a `NoTransitions`.
  class Commit {
   public:
    explicit Commit(Lifecycle& lifecycle, Where where = Where::current()) : lifecycle_(lifecycle) {
      lifecycle_.advance(CommitStage::Measuring, where);
      ++lifecycle_.frozen_;
    }
    Commit(const Commit&) = delete;
    Commit& operator=(const Commit&) = delete;
    ~Commit() {
      --lifecycle_.frozen_;
      lifecycle_.end_commit();
    }

    void advance(CommitStage next, Where where = Where::current()) {
      --lifecycle_.frozen_;
      lifecycle_.advance(next, where);
      ++lifecycle_.frozen_;
    }

   private:
    Lifecycle& lifecycle_;
  };

  /// While one lives, neither the step nor a commit may move on: a handler or a view that starts
  /// a commit or a frame step would change what the phase that runs it is reading.
  class NoTransitions {
   public:
    explicit NoTransitions(Lifecycle& lifecycle) : lifecycle_(lifecycle) { ++lifecycle_.frozen_; }
    NoTransitions(const NoTransitions&) = delete;
    NoTransitions& operator=(const NoTransitions&) = delete;
    ~NoTransitions() { --lifecycle_.frozen_; }

   private:
    Lifecycle& lifecycle_;
  };

 private:
  void allow_transition(Where where) const {
    base::require(frozen_ == 0, "nothing moves the lifecycle on while application code runs",
                  where);
  }

  bool stepping_ = false;
  StepPhase step_ = StepPhase::Begun;
  CommitStage commit_ = CommitStage::None;
  std::uint32_t frozen_ = 0;
};

/// Leave to call the mutators of a record that `Writer` alone writes: only `Writer` can make one,
/// with the lifecycle that those mutators check.
template <class Writer>
class Passkey {
 public:
  const Lifecycle& lifecycle() const { return *lifecycle_; }

 private:
  friend Writer;
  explicit Passkey(const Lifecycle& lifecycle) : lifecycle_(&lifecycle) {}

  const Lifecycle* lifecycle_;
};

/// Leave that several writers share, one kind of it for each `Kind`: each of `Writers` makes it
/// from its own `Passkey`, so no one else can.
template <class Kind, class... Writers>
class SharedKey {
 public:
  template <class Writer>
    requires(std::is_same_v<Writer, Writers> || ...)
  explicit SharedKey(Passkey<Writer> key) : lifecycle_(&key.lifecycle()) {}

  const Lifecycle& lifecycle() const { return *lifecycle_; }

 private:
  const Lifecycle* lifecycle_;
};

}  // namespace weft::runtime
