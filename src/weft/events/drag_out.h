#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/core/color.h"
#include "weft/core/geometry.h"

namespace weft::drag_out {

/// The picture that follows the pointer.
struct DragImage {
  enum class Placement : std::uint8_t { UnderPointer, AtElement, AtPoint };

  std::vector<std::uint8_t> png{};
  std::optional<Size> size{};
  Placement placement = Placement::UnderPointer;
  /// The origin for `AtPoint`, in window points.
  Vec2 point{};
};

/// What an element offers to other applications.
struct DragItem {
  static constexpr std::uint8_t allow_copy = 1, allow_move = 2, allow_link = 4;

  std::vector<std::string> files{};
  std::optional<std::vector<std::uint8_t>> png{};
  std::optional<std::string> text{};
  std::optional<DragImage> image{};
  /// The colour the drag image is flattened onto.
  std::optional<Color> matte{};
  std::uint8_t operations = allow_copy;

  bool offers_nothing() const { return files.empty() && !png && !text; }
};

enum class DragOutcome : std::uint8_t { Copied, Moved, Linked, Cancelled };
std::string_view to_string(DragOutcome outcome);

}  // namespace weft::drag_out
