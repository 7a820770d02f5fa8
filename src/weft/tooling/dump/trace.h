#pragma once

#include <array>
#include <map>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "base/files.h"
#include "weft/runtime/inspect/element_info.h"
#include "weft/tooling/dump/present_times.h"
#include "weft/tooling/outcome.h"
#include "weft_motion/scene/trace.h"

namespace weft::runtime {
class Runtime;
}

namespace weft::tooling {

/// Writes a JSON line for each frame: where the elements are and what moved them. A line holds only
/// what changed, so a reader carries the rest forward. Once the header is written, a failing write
/// loses its line and the trace goes on: a full disk never ends the run it describes.
class Trace {
 public:
  struct Options {
    bool wall_clock = false;
    double hz = 60;
    /// Elements without a key or a name are traced too.
    bool all = false;
    /// When frames reached the screen, for a surface that tells.
    present_time::Source present_times{};
  };

  static Outcome<std::unique_ptr<Trace>> open(const std::string& path, runtime::Runtime& runtime,
                                              Options options);

  /// A frame with a `present_sequence` is written once its present time is known. `target_ms`
  /// is when the display link said the frame would be seen, on the trace's clock; `thread_ms`
  /// the main thread's CPU time over the `cpu_ms` that a real window measures on the wall clock.
  void frame(double time_ms, double cpu_ms,
             std::optional<std::uint64_t> present_sequence = std::nullopt,
             std::optional<double> target_ms = std::nullopt,
             std::optional<double> thread_ms = std::nullopt);
  /// Waits up to 150 ms for the present times still to come, writes the frames still waiting,
  /// and sums up their presents when any was timed and the file reads back.
  std::optional<present_time::Summary> finish();

 private:
  /// What was last written about an element.
  struct Written {
    std::array<std::string, 3> definition;  // Name, class and host.
    std::vector<double> geometry;           // Empty while the element is absent.
    std::array<double, 2> offset{};
    std::optional<std::array<double, 7>> target;
    std::uint64_t seen_in = 0;
  };

  Trace(std::string path, base::UniqueFd file, runtime::Runtime& runtime, bool all,
        present_time::Source present_times);

  Outcome<> write_line(std::string line) const;
  void add_elements(nlohmann::json& line);
  void define(nlohmann::json& line, std::uint32_t id, const runtime::ElementInfo& element,
              std::uint32_t parent);
  void add_retargets(nlohmann::json& line);
  void add_departures(nlohmann::json& line);
  void add_tracks_and_events(nlohmann::json& line);
  void remove_channels(const Written& written);

  const std::string path_;
  const base::UniqueFd file_;
  runtime::Runtime& runtime_;
  const bool all_;
  std::map<std::string, std::uint32_t, std::less<>> ids_;  // From 1, by key path.
  std::vector<Written> written_;                           // By id, less 1.
  weft_motion::TraceChannels channels_;
  std::uint64_t frame_ = 0;
  present_time::Presents presents_;
};

}  // namespace weft::tooling
