#pragma once

#include <optional>

// Whether the machine is short of processors, to tell a thread that waited for one from one that
// worked or blocked.
namespace weft::tooling::perf_warn::runq {

/// The 1-minute load average is at least the number of processors this process may run on.
/// Checked at most once every 5 seconds; an unreadable load counts as not overloaded.
bool overloaded();

/// The rule itself: `load` none when it could not be read.
bool overloaded_by(std::optional<double> load, int processors);

}  // namespace weft::tooling::perf_warn::runq
