/*
 * Decides whether layout that a view read earlier has changed enough to matter, and keeps the list
 * of such reads free of duplicates.
 */
#include "weft/el/layout_read.h"

#include <algorithm>
#include <cmath>

namespace weft::el {

// The limit is strict: a shift from 10 to 10.5 does not count, one to 10.6 does. Two missing
// rectangles count as unmoved.
bool moved(const std::optional<Rect>& before, const std::optional<Rect>& now) {
  if (!before || !now) return before.has_value() != now.has_value();
  const auto differs = [](float a, float b) { return std::abs(a - b) > 0.5f; };
  return differs(before->x, now->x) || differs(before->y, now->y) ||
         differs(before->width, now->width) || differs(before->height, now->height);
}

bool boxes_moved(std::span<const Rect> before, std::span<const Rect> now) {
  // Lists of different lengths are unequal, so a gained or lost box counts as a move.
  return !std::ranges::equal(before, now, [](Rect a, Rect b) { return !moved(a, b); });
}

bool LayoutRead::moved(const std::optional<Rect>& before, const std::optional<Rect>& now) const {
  // Sizes are compared exactly, without the half-point tolerance. If either rectangle is missing,
  // the general test below decides by presence.
  if (same == Same::Size && before && now) return before->size() != now->size();
  return el::moved(before, now);
}

void note_read(std::vector<LayoutRead>& reads, std::string_view key, LayoutRead::Same same) {
  // Place and Size reads of one key are kept as separate entries.
  const auto is_this = [&](const LayoutRead& read) { return read.same == same && read.key == key; };
  if (std::ranges::none_of(reads, is_this)) reads.push_back({std::string(key), same});
}

std::optional<Rect> LayoutRects::find(std::string_view key) const {
  const auto found = by_key.find(key);
  // An unknown key and a key that matched nothing give the same answer.
  return found == by_key.end() ? std::nullopt : found->second;
}

}  // namespace weft::el
