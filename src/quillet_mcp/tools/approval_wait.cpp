/*
 * Holds a write back until one of several events settles it: the developer's decision, the time
 * limit, a cancellation of the call, or a call to the returned EndWait. Each of them is turned
 * into an optional Ending, where an empty one means approved, and goes to `Wait::end`, which lets
 * the first through to `done` and ignores the rest. A `Wait` keeps itself alive through `self_`,
 * which doubles as the mark that it is still open. Decisions are posted to the event loop first,
 * so that they take their turn with the timers there.
 */
#include "quillet_mcp/tools/approval_wait.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace quillet_mcp::tools {
namespace {

using approvals::Decision;
using approvals::Report;
using protocol::Cancellation;
using Done = std::move_only_function<void(std::optional<Ending>, Report)>;

constexpr std::chrono::seconds progress_interval{10};
// Both the message of the denial that the limit timer makes and the mark by which `ending_of`
// knows that denial, so the two uses must share this constant.
constexpr const char* timed_out = "timed out waiting for the developer";

std::optional<Ending> ending_of(const Decision& decision) {
  if (decision.approved) return std::nullopt;
  std::string text = "the developer rejected this write";
  if (decision.message == timed_out) {
    text = fmt::format("not run: {}. The developer can approve it in Quillet if you send it again.",
                       timed_out);
  } else if (!base::utf8::trim(decision.message).empty()) {
    // A rejection whose message is only white space keeps the plain sentence, without a dangling
    // colon.
    text += ": " + decision.message;
  }
  return Ending{{Ending::Kind::Rejected, decision.message}, std::move(text)};
}

std::optional<Ending> ending_of(Cancellation cancellation) {
  // Nobody decided: Quillet was quit while the write waited.
  if (cancellation == Cancellation::ServerStopping) {
    constexpr const char* reason = "Quillet was closed before the developer decided";
    return Ending{{Ending::Kind::Failed, reason},
                  fmt::format("not run: {}. Send it again once Quillet is running.", reason)};
  }
  if (takes_answers_away(cancellation)) return cancelled(cancellation, false);
  const char* reason = "the agent cancelled before the developer decided";
  return Ending{{Ending::Kind::Rejected, reason}, reason};
}

/// A race between the decision, the time limit and a cancellation. It owns itself until it ends.
class Wait : public std::enable_shared_from_this<Wait> {
 public:
  Wait(EventLoop& loop, approvals::Approvals queue,
       std::shared_ptr<protocol::ToolRequest> tool_request, Done done)
      : loop_(loop),
        queue_(std::move(queue)),
        tool_request_(std::move(tool_request)),
        done_(std::move(done)),
        limit_timer_(loop),
        progress_timer_(loop) {}

  void begin(approvals::ApprovalRequest request, EventLoop::Duration limit) {
    // From here on the wait owns itself: the queue's callback and the returned EndWait hold only
    // weak pointers, and the timers and `on_cancel` a bare `this`.
    self_ = shared_from_this();
    id_ = request.id;
    // What a cancellation does once the wait is over, such as cutting off the approved write.
    after_wait_ = std::exchange(tool_request_->on_cancel,
                                [this] { end(ending_of(tool_request_->cancellation)); });
    limit_timer_.start(limit, [this] { end(ending_of(Decision::deny(timed_out))); });
    if (tool_request_->report_progress) report(0);
    queue_.add(std::move(request), [&loop = loop_, weak = weak_from_this()](Decision decision,
                                                                            Report report) {
      loop.post([weak, decision = std::move(decision), report = std::move(report)]() mutable {
        if (const auto wait = weak.lock()) wait->end(ending_of(decision), std::move(report));
      });
    });
  }

  /// The first ending counts: a decision and a withdrawal may both be on their way.
  void end(std::optional<Ending> ending, Report report = {}) {
    // `self_` is emptied before anything else runs, so a second ending, even one set off by
    // `done_`, returns here. `last_owner` then keeps the object alive until `done_` has returned.
    if (!self_) return;
    const auto last_owner = std::move(self_);
    queue_.withdraw(id_);
    // Put back before `done_`, so that whatever `done_` starts is already covered by the call's
    // earlier cancellation handler.
    tool_request_->on_cancel = std::move(after_wait_);
    done_(std::move(ending), std::move(report));
  }

 private:
  void report(std::uint64_t progress) {
    tool_request_->report_progress(progress,
                                   "Waiting for the developer to approve this write in Quillet");
    // Each report starts the timer for the next with a count one higher: 0 at the start, 1 after
    // 10 seconds, 2 after 20.
    progress_timer_.start(progress_interval, [this, progress] { report(progress + 1); });
  }

  EventLoop& loop_;
  approvals::Approvals queue_;
  std::shared_ptr<protocol::ToolRequest> tool_request_;
  Done done_;
  std::function<void()> after_wait_;
  base::Uuid id_;
  EventLoop::Timer limit_timer_;
  EventLoop::Timer progress_timer_;
  std::shared_ptr<Wait> self_;
};

}  // namespace

EndWait wait_for_approval(EventLoop& loop, const Shared& shared, EventLoop::Duration limit,
                          std::shared_ptr<protocol::ToolRequest> tool_request,
                          approvals::ApprovalRequest request, Done done) {
  // A call that is already cancelled never reaches the queue: `done` runs before this function
  // returns, and the EndWait given back does nothing.
  if (const Cancellation cancellation = tool_request->cancellation;
      cancellation != Cancellation::None) {
    done(ending_of(cancellation), {});
    return [](Ending) {};
  }
  const auto wait =
      std::make_shared<Wait>(loop, shared.approvals, std::move(tool_request), std::move(done));
  wait->begin(std::move(request), limit);
  // Only after `begin`, so that the request is already handed to the queue when the application is
  // signalled.
  shared.wake();
  return [weak = std::weak_ptr(wait)](Ending ending) {
    if (const auto waiting = weak.lock()) waiting->end(std::move(ending));
  };
}

}  // namespace quillet_mcp::tools
