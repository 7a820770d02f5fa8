#pragma once

#include <initializer_list>
#include <optional>

namespace weft::window {

/// Seconds on the platform's clock; nothing stands for never.
using Deadline = std::optional<double>;

inline Deadline earliest(std::initializer_list<Deadline> deadlines) {
  Deadline first;
  for (const Deadline& deadline : deadlines) {
    if (deadline && (!first || *deadline < *first)) first = deadline;
  }
  return first;
}

inline bool has_come(Deadline deadline, double now) {
  return deadline && *deadline <= now;
}

}  // namespace weft::window
