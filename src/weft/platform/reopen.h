#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Which window comes forward when the user starts the application again while it runs.
namespace weft::platform::reopen {

/// What one window tells of itself.
struct Candidate {
  /// When it was last hidden while shown, on a counter of the process's hides: larger is later.
  std::optional<std::uint64_t> hide_order{};
  /// Not closed for good.
  bool reopenable = false;
  /// Shown and not minimized.
  bool visible = false;
  bool minimized = false;
  /// Its closing ends the application: the main window.
  bool keeps_loop = false;
};

/// None when a window is already in sight, or none could come. A minimized window comes before
/// a hidden one, the one hidden last before the others, and the main window when none was hidden.
std::optional<std::size_t> target(std::span<const Candidate> candidates);

}  // namespace weft::platform::reopen
