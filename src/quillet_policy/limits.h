// What bounds one check besides the length of its text: the steps of work it may take, and the
// question, asked from its own thread every few thousand steps, whether its call still wants an
// answer and has time left for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quillet_policy {

/// Why a check should end before its verdict.
enum class Interruption : std::uint8_t {
  None,
  /// Its call was cancelled or abandoned, or the server stops it.
  Stopped,
  /// The call's time ran out, which the statement timeout counts from its start.
  OutOfTime,
};

struct Limits {
  /// Every step of the parse and of the binder's scans, for each of the statement's two readings,
  /// each step about as much work as any other. A mebibyte of the costliest construct, a list of
  /// GROUP BY keys, takes under half of it; past it, the check is refused as too complex.
  std::size_t steps = 8'000'000;
  /// Asked every `poll_every` steps, and once before the work starts; empty never interrupts.
  std::function<Interruption()> poll;
  std::size_t poll_every = 4096;
};

}  // namespace quillet_policy
