/*
 * Holds trace lines in a queue until the surface reports when their frames were shown, then
 * completes and writes them in frame order. `push` drives this for each new frame, while `poll`
 * and `write_ready` let a caller drain the queue at the end. The second half reads a finished
 * trace back and reduces the fields that `finish` added to counts and percentiles, so the two
 * halves must agree on field names.
 */
#include "weft/tooling/dump/present_times.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/number.h"

namespace weft::tooling::present_time {
namespace {

// Counted in later pushes, not in time.
constexpr std::uint32_t kPatienceFrames = 32;
constexpr double kBunchedMs = 2;

std::string spread_text(const std::optional<Spread>& spread) {
  if (!spread) return "none";
  return fmt::format("p50 {:.2f} p95 {:.2f} max {:.2f} ms", spread->p50, spread->p95, spread->max);
}

}  // namespace

double round_ms(double ms) {
  return std::round(ms * 1000) / 1000;
}

void Presents::push(std::string line, std::optional<std::uint64_t> sequence, bool continuous) {
  // Ageing comes before the new entry is queued, so that one starts at 0 and a silent frame is
  // given up on the 32nd push after its own.
  for (Pending& pending : queue_) ++pending.age;
  queue_.push_back({.sequence = sequence, .line = std::move(line), .continuous = continuous});
  poll();
  write_ready(false);
}

void Presents::poll() {
  for (const Report& report : source_ ? source_() : std::vector<Report>{}) {
    // A frame without a sequence holds an empty optional, which equals no reported number.
    const auto match =
        std::ranges::find(queue_, std::optional(report.sequence), &Pending::sequence);
    // The frame may have been written already after its wait ran out.
    if (match == queue_.end()) continue;
    match->state = report.ms ? State::Presented : State::NotPresented;
    if (report.ms) match->present_ms = *report.ms;
  }
}

void Presents::write_ready(bool all) {
  while (!queue_.empty()) {
    const Pending& front = queue_.front();
    // A waiting front holds back later frames whose times are known, which keeps the file in order
    // and lets `finish` measure from one frame to the next.
    if (!all && front.sequence && front.state == State::Waiting && front.age < kPatienceFrames)
      break;
    writer_(finish(front));
    queue_.pop_front();
  }
}

bool Presents::waiting() const {
  return std::ranges::any_of(queue_, [](const Pending& pending) {
    return pending.sequence && pending.state == State::Waiting;
  });
}

std::string Presents::finish(const Pending& pending) {
  std::string line = pending.line;
  // `previous_` is the last present time that the next frame may be measured from. Presents at 100
  // and 116.7 give the second a `present_dt_ms` of 16.7; after a dropped or unknown frame the next
  // one gets none.
  if (!pending.continuous) previous_.reset();
  // No `present_ms` is added here, whereas a dropped frame gets null. `Summary::of_trace` tells
  // the two apart.
  if (!pending.sequence || pending.state == State::Waiting) {
    previous_.reset();
  } else if (pending.state == State::Presented) {
    line += ",\"present_ms\":" + base::float_text(pending.present_ms);
    if (previous_) {
      line += ",\"present_dt_ms\":" + base::float_text(round_ms(pending.present_ms - *previous_));
    }
    previous_ = pending.present_ms;
  } else {
    line += ",\"present_ms\":null";
    previous_.reset();
  }
  return line + "}";
}

std::optional<Spread> Spread::of(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::ranges::sort(values);
  const auto at = [&](double share) {
    // The rank counts from 1: of 10 values, p50 takes the 5th and p95 the 10th, since 9.5 rounds
    // up. A single value serves as all three.
    const auto position =
        static_cast<std::size_t>(std::ceil(static_cast<double>(values.size()) * share));
    return values[std::clamp<std::size_t>(position, 1, values.size()) - 1];
  };
  return Spread{at(0.5), at(0.95), values.back()};
}

std::optional<Summary> Summary::of_trace(std::string_view text) {
  Summary summary;
  std::vector<double> intervals, lags;
  bool header = false, any_present = false;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Without exceptions, a blank or cut-off line comes back as discarded and is passed over.
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded()) continue;
    // The first line that parses is taken as the header. A missing or non-positive `hz` leaves the
    // default of 60, so the divisions by it stay finite.
    if (!header) {
      header = true;
      if (parsed.is_object() && parsed.contains("hz") && parsed["hz"].is_number() &&
          parsed["hz"].get<double>() > 0) {
        summary.hz = parsed["hz"].get<double>();
      }
      continue;
    }
    if (!parsed.is_object() || !parsed.contains("t")) continue;
    ++summary.frames;
    if (!parsed.contains("present_ms")) continue;
    any_present = true;
    const nlohmann::json& present = parsed["present_ms"];
    if (!present.is_number()) {
      ++summary.skipped;
      continue;
    }
    ++summary.presented;
    if (parsed.contains("present_dt_ms") && parsed["present_dt_ms"].is_number())
      intervals.push_back(parsed["present_dt_ms"].get<double>());
    if (parsed.contains("target_ms") && parsed["target_ms"].is_number())
      lags.push_back(present.get<double>() - parsed["target_ms"].get<double>());
  }
  if (!any_present) return std::nullopt;
  // One and a half refreshes in milliseconds: 25 at 60 Hz.
  const double late = 1500 / summary.hz;
  // Both counts must come before `intervals` is moved into `Spread::of`.
  summary.bunched = static_cast<std::uint64_t>(
      std::ranges::count_if(intervals, [](double dt) { return dt < kBunchedMs; }));
  summary.missed = static_cast<std::uint64_t>(
      std::ranges::count_if(intervals, [&](double dt) { return dt > late; }));
  summary.interval = Spread::of(std::move(intervals));
  summary.lag = Spread::of(std::move(lags));
  return summary;
}

std::string Summary::text() const {
  return fmt::format(
      "present: {} frames, {} presented, {} skipped at {:.0f} Hz; interval {}; {} bunched (<{} "
      "ms), "
      "{} missed (>{:.2f} ms); lag {}",
      frames, presented, skipped, hz, spread_text(interval), bunched, kBunchedMs, missed, 1500 / hz,
      spread_text(lag));
}

}  // namespace weft::tooling::present_time
