// When traced frames reached the screen: their trace lines wait for their present times, and a
// finished trace is summed up as the pacing a viewer saw.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace weft::tooling::present_time {

/// One drawn frame's fate, as the surface reports it: presented at `ms` on the trace's clock, or
/// dropped when `ms` is none.
struct Report {
  std::uint64_t sequence = 0;
  std::optional<double> ms{};
};

/// Where reports come from: what arrived since the last call.
using Source = std::function<std::vector<Report>()>;

/// Holds each traced frame's line until its present time is known, or 32 frames later.
class Presents {
 public:
  using Writer = std::function<void(std::string_view line)>;

  Presents(Source source, Writer writer) : source_(std::move(source)), writer_(std::move(writer)) {}

  /// `line` is the frame's JSON object without its closing brace. A frame without a sequence, as
  /// on a surface that reports nothing, is written at once. `continuous`: the frame follows the
  /// previous one, so the time between their presents means something.
  void push(std::string line, std::optional<std::uint64_t> sequence, bool continuous);
  /// Takes the reports that have arrived.
  void poll();
  /// Writes what is ready; with `all`, everything, known or not.
  void write_ready(bool all);
  /// Whether a frame still waits for its present time.
  bool waiting() const;

 private:
  enum class State : std::uint8_t { NotPresented, Presented, Waiting };
  struct Pending {
    std::optional<std::uint64_t> sequence;
    State state = State::Waiting;
    double present_ms = 0;
    std::string line;
    std::uint32_t age = 0;
    bool continuous = false;
  };

  std::string finish(const Pending& pending);

  Source source_;
  Writer writer_;
  std::deque<Pending> queue_;
  std::optional<double> previous_;
};

/// Milliseconds, as the median, the 95th percentile and the largest.
struct Spread {
  double p50 = 0;
  double p95 = 0;
  double max = 0;

  /// None for no values.
  static std::optional<Spread> of(std::vector<double> values);
  bool operator==(const Spread&) const = default;
};

struct Summary {
  std::optional<Spread> interval;
  std::optional<Spread> lag;
  double hz = 60;
  std::uint64_t frames = 0;
  std::uint64_t presented = 0;
  std::uint64_t skipped = 0;
  /// Presents closer than 2 ms, and further apart than one and a half refreshes.
  std::uint64_t bunched = 0;
  std::uint64_t missed = 0;

  /// None for a trace in which no frame has a present time.
  static std::optional<Summary> of_trace(std::string_view text);
  std::string text() const;
};

/// Signed, rounded to three decimals.
double round_ms(double ms);

}  // namespace weft::tooling::present_time
