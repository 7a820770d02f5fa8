#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft/app/description.h"
#include "weft/tooling/dump/trace.h"
#include "weft/tooling/outcome.h"

namespace weft::tooling {

/// Traces a real window's frames, and ends the application after enough of them. Its clock
/// starts at the window's first frame, and counts on the platform's, which also times the display
/// link's targets and the surface's present times. Main thread only.
class WindowTrace {
 public:
  struct Options {
    /// Where the trace goes; none traces nothing, but still counts the frames.
    std::optional<std::string> path;
    /// The application ends after this many frames.
    std::optional<std::uint64_t> frames;
    /// Elements without a key or a name are traced too.
    bool all = false;
  };

  explicit WindowTrace(Options options) : options_(std::move(options)) {}

  /// Hooks itself into the window's description, which must outlive the run.
  void attach(app::Description& window);
  /// After the run: the rest of the trace, how its frames were paced, and the surface's
  /// statistics, to standard error.
  Outcome<> finish();

 private:
  Outcome<> write();
  double ms(double seconds) const;

  Options options_;
  /// The traced window's, from its setup on.
  runtime::Runtime* runtime_ = nullptr;
  std::unique_ptr<Trace> trace_;
  std::shared_ptr<frame::surface_stats::Shared> surface_stats_;
  Outcome<> outcome_;
  std::uint64_t frames_ = 0;
  /// Of the first frame, on the platform's clock.
  std::optional<double> origin_;
  /// The latest frame's report.
  app::FrameReport report_{};
  /// What the surface said of its frames since the trace last asked.
  std::shared_ptr<std::vector<present_time::Report>> present_times_ =
      std::make_shared<std::vector<present_time::Report>>();
  bool told_untimed_ = false;
};

}  // namespace weft::tooling
