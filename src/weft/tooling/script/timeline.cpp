/*
 * Turns the times of a run, given in seconds or relative to a named mark, into frame numbers.
 * Timeline::of resolves each time against the events, rounds it to the nearest frame at the run's
 * rate, and derives the rest from those. The events must be in time order, because the last one
 * decides where an open-ended run stops.
 */
#include "weft/tooling/script/timeline.h"

#include <cmath>

#include "base/debug_quoted.h"
#include "base/number.h"
#include "base/try.h"

namespace weft::tooling {
namespace {

std::optional<double> mark_time(std::span<const Ev> events, std::string_view name) {
  for (const Ev& event : events) {
    if (const auto* mark = std::get_if<ev::Mark>(&event.kind); mark && mark->name == name)
      return event.t;
  }
  return std::nullopt;
}

std::string mark_names(std::span<const Ev> events) {
  std::string names;
  for (const Ev& event : events) {
    if (const auto* mark = std::get_if<ev::Mark>(&event.kind))
      names += (names.empty() ? "" : ", ") + mark->name;
  }
  return names.empty() ? "none" : names;
}

Outcome<double> resolve(const TimeSpec& time, std::span<const Ev> events) {
  if (const double* seconds = std::get_if<double>(&time)) return *seconds;
  const std::string& spec = std::get<std::string>(time);
  // The whole text is tried first, so a mark named "a-1" is found before the text is split at its
  // sign.
  if (const auto exact = mark_time(events, spec)) return *exact;

  auto no_mark = [&](std::string_view name) {
    return failure("no mark {} in the script (marks: {})", base::debug_quoted(name),
                   mark_names(events));
  };
  // The search starts at the second character, which leaves at least one for the name. In
  // "a-b+0.5" the first split fails, as "-b+0.5" is no number, and the second gives mark "a-b"
  // plus 0.5.
  for (std::size_t sign = 0; (sign = spec.find_first_of("+-", sign + 1)) != std::string::npos;) {
    const auto offset = base::parse_number<double>(spec.substr(sign));
    if (!offset || !std::isfinite(*offset)) continue;
    const auto mark = mark_time(events, spec.substr(0, sign));
    if (!mark) return no_mark(spec.substr(0, sign));
    return std::max(*mark + *offset, 0.0);
  }
  if (spec.find_first_of("+-") == std::string::npos) return no_mark(spec);
  return failure(
      "invalid mark time {}: expected an exact mark name or NAME+SECONDS/NAME-SECONDS (marks: {})",
      base::debug_quoted(spec), mark_names(events));
}

}  // namespace

Outcome<Timeline> Timeline::of(const Args& args, std::span<const Ev> events) {
  Timeline line{.fps = std::fmax(args.fps, 1)};
  auto frame_at = [&](double seconds) -> std::uint64_t {
    return base::saturate_cast<std::uint32_t>(std::round(line.fps * seconds));
  };
  TRY_ASSIGN(const double start_time, resolve(args.start, events));
  line.start = frame_at(start_time);

  const double script_end = (events.empty() ? 0 : events.back().t) + 1;
  const double* seconds = args.duration ? std::get_if<double>(&*args.duration) : nullptr;
  if (args.frames) {
    line.frames = base::saturate_cast<std::uint32_t>(*args.frames);
  } else if (seconds) {
    line.frames = std::max<std::uint64_t>(frame_at(*seconds), 1);
  } else if (args.duration || args.video || args.out) {
    // Both ends are dumped, hence the + 1: at 60 fps from frame 0, with no "end" mark and the last
    // event at 2 s, the run stops at 3 s, frame 180, after 181 frames. The max keeps an end before
    // the start from wrapping around.
    line.frames = std::max(frame_at(mark_time(events, "end").value_or(script_end)), line.start) -
                  line.start + 1;
  }

  // With no dumped frames this is the start itself, as subtracting 1 from a zero count could wrap.
  const std::uint64_t last_dumped = line.start + std::max<std::uint64_t>(line.frames, 1) - 1;
  if (args.at) {
    TRY_ASSIGN(const double time, resolve(*args.at, events));
    line.at = frame_at(time);
  } else {
    line.at = line.frames > 0 ? last_dumped : events.empty() ? 0 : frame_at(script_end);
  }
  line.end = std::max(last_dumped, line.at);
  return line;
}

}  // namespace weft::tooling
