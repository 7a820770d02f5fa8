#pragma once

// What a view read of the previous commit's layout, so that it can run again when that moves.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/hash.h"
#include "weft/core/geometry.h"

namespace weft::el {

/// Before a selector: the rectangle in window coordinates, with scrolling taken off.
inline constexpr std::string_view kWindowReadPrefix = "\x01window:";
/// The read key of the text selection's boxes.
inline constexpr std::string_view kSelectionReadKey = "\x01selection";

/// Whether a coordinate differs by more than half a point, or only one side exists.
bool moved(const std::optional<Rect>& before, const std::optional<Rect>& now);
bool boxes_moved(std::span<const Rect> before, std::span<const Rect> now);

struct LayoutRead {
  /// What must stay the same for the read to hold.
  enum class Same : std::uint8_t { Place, Size };

  std::string key{};
  Same same = Same::Place;

  bool moved(const std::optional<Rect>& before, const std::optional<Rect>& now) const;
  bool operator==(const LayoutRead&) const = default;
};

/// Appends the read unless an equal one is there.
void note_read(std::vector<LayoutRead>& reads, std::string_view key, LayoutRead::Same same);

/// The values from which reads are answered.
struct LayoutRects {
  /// A key that matched nothing maps to no rectangle.
  std::unordered_map<std::string, std::optional<Rect>, base::StringHash, std::equal_to<>> by_key;
  std::vector<Rect> selection;

  std::optional<Rect> find(std::string_view key) const;
};

}  // namespace weft::el
