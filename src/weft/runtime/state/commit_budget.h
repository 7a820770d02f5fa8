#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace weft::runtime {

/// How often a frame step may commit and paint again, and how often it did: the one owner of
/// those limits. A stage asks before each commit or paint that it may repeat, and scrolling before
/// each pass that may commit; one that is refused stops, and what it would have done is left to
/// the holds and lists that the step goes on with, or to the next step. Across steps, it also
/// follows the views that keep feeding themselves. It ranks with the records that input and motion
/// leave, so that scrolling, which commits through `Recommit`, can ask it too.
///
/// A commit takes a `Ticket`, which only the budget makes: no stage can commit without asking.
class CommitBudget {
 public:
  /// What a step spends commits and paints on.
  enum class Use : std::uint8_t {
    /// Bringing the tree up to date before a routed action; once for each.
    Route,
    /// Finding the root's window-focus handler before the first commit; once.
    Focus,
    /// The step's main commit; once.
    Main,
    /// Mounting the rows that scrolling moved a list to; four times.
    Windows,
    /// Following a caret that the main commit moved; once.
    Caret,
    /// Painting, and painting again for holds that correct what was painted; four times.
    Paint,
    /// Passes of a reveal, each of which approaches the target and commits to mount the rows it
    /// moved to; nine for each reveal.
    Reveal,
    /// Passes that scroll back to kept elements a commit unmounted, each of which may commit to
    /// mount their rows; four each time the keeps are applied.
    Hold,
    /// Mounting the rows where a reveal's glide starts, after its passes; once for each reveal.
    Glide,
  };
  static constexpr std::size_t kUses = 9;
  /// For each use, how many a step has; for those taken per request, how many each request has.
  static constexpr std::array<std::uint8_t, kUses> kLimits{1, 1, 1, 4, 1, 4, 9, 4, 1};

  /// Leave to commit once. A commit takes one by value, so that it is spent.
  class Ticket {
   public:
    Ticket(Ticket&&) = default;
    Ticket& operator=(Ticket&&) = default;

   private:
    friend class CommitBudget;
    Ticket() = default;
  };
  /// Commits in a row that only moved reads and layout reports caused, after which the view that
  /// causes them is no longer followed.
  static constexpr std::uint32_t kSelfFedCommits = 4;
  /// Frames in a row that a list which is still filling keeps the window awake for.
  static constexpr std::uint32_t kFillingFrames = 12;

  /// At the start and the end of each frame step.
  void begin_step();
  void end_step() { in_step_ = false; }
  /// Before each request whose use is counted per request: a routed action (`Route`), a reveal
  /// (`Reveal` and `Glide`), an application of keeps (`Hold`). Gives that use its whole limit
  /// again; its refusals go on adding up over the step.
  void begin_request(Use use);

  /// Whether one more is allowed now.
  bool left(Use use) const { return spent_[index(use)] < kLimits[index(use)]; }
  /// Counts one if it is allowed; otherwise counts the refusal. Answers whether it was allowed.
  bool take(Use use);
  /// The same for a use that commits: the leave to, if it was allowed.
  std::optional<Ticket> ticket(Use use);
  /// For a commit that tooling or a test asks for between frame steps, which counts nothing.
  Ticket between_steps() const;
  /// What this step has spent and been refused so far; for a use counted per request, what the
  /// last request spent.
  std::uint32_t spent(Use use) const { return spent_[index(use)]; }
  std::uint32_t refused(Use use) const { return refused_[index(use)]; }

  /// After each of the step's main commits: whether only the view's own reads and layout reports
  /// called for it.
  void note_main_commit(bool fed_itself) { self_fed_ = fed_itself ? self_fed_ + 1 : 0; }
  /// Scrolling moves what views read, so they are followed again.
  void forgive_reads() { self_fed_ = 0; }
  /// A view that keeps moving what it reads is no longer followed.
  bool reads_exhausted() const { return self_fed_ >= kSelfFedCommits; }

  /// At the end of each step: whether lists that are `filling` still keep the window awake.
  bool keeps_filling(bool filling);

 private:
  static std::size_t index(Use use) { return static_cast<std::size_t>(use); }

  std::array<std::uint32_t, kUses> spent_{};
  std::array<std::uint32_t, kUses> refused_{};
  std::uint32_t self_fed_ = 0;
  std::uint32_t filling_frames_ = 0;
  bool in_step_ = false;
};

}  // namespace weft::runtime
