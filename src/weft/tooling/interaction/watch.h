#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "weft/runtime/host/frame_observer.h"
#include "weft/tooling/interaction/tracker.h"

namespace weft::runtime {
class Runtime;
}

// Interaction telemetry attached to one window's runtime: it names and times what the runtime
// reports and sends slow interactions, slow frames and roll-ups to the exporter.
namespace weft::tooling::interaction {

class Watch final : public runtime::FrameObserver {
 public:
  Watch(runtime::Runtime& runtime, const Clock& clock, Sampler* sampler);

  /// Attaches a watch to the runtime when telemetry is on; the runtime owns it.
  static std::shared_ptr<Watch> attach_if_on(runtime::Runtime& runtime);

  /// The frame was handed to the display at `encoded`, and reached it at `presented` if known.
  void finish(double encoded, std::optional<double> presented);
  /// The frame numbered `sequence` was handed to the display at `encoded`; its interaction ends
  /// when `presented` says when that frame reached the screen.
  void await_present(std::uint64_t sequence, double encoded);
  void presented(std::uint64_t sequence, std::optional<double> at);
  /// A run ends: closes what is open and sends the roll-ups.
  void end_run();
  const Clock& clock() const { return clock_; }
  Tracker& tracker() { return tracker_; }

  bool times_interactions() const override { return true; }
  void frame_begins(bool actions_waiting) override;
  void committing(runtime::CommitWhy why) override;
  void action_named(const runtime::ActionNote& note) override;
  void action_handled(std::optional<double> input, double started, double seconds) override;
  void reused(std::span<const runtime::ReusedSpan> spans, std::uint64_t nodes) override;
  void built(std::uint32_t shaped, std::uint64_t nodes) override;

 private:
  /// The nodes of a frame, and what its commit built afresh.
  struct Shape {
    std::uint64_t nodes = 0, reused_nodes = 0, rebuilt_nodes = 0;
    std::vector<std::pair<Name, std::uint64_t>> rebuilt;
  };

  Shape shape();
  void finished(std::optional<Finished> finished);

  runtime::Runtime& runtime_;
  const Clock& clock_;
  Sampler* sampler_;
  Tracker tracker_;
  std::optional<Note> named_;
  /// Of the frames whose interactions wait to be seen, by their numbers.
  std::deque<std::pair<std::uint64_t, Shape>> shapes_;
};

}  // namespace weft::tooling::interaction
