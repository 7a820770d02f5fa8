/*
 * Turns a `trak` table into a list of sizes with their tracking, and interpolates in it to get
 * letter spacing. Trak::parse blends the two tracks nearest to value 0 into one entry for each
 * size. Trak::spacing takes the tracking in font units from Trak::at and scales it to the text.
 */
#include "weft/text/fonts/trak.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "weft/text/fonts/table_reader.h"

namespace weft::text {
namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrackSize = 8;

}  // namespace

std::optional<Trak> Trak::parse(std::string_view table, float units_per_em) {
  const TableReader reader(table);
  const std::size_t data = reader.u16(6);
  const std::size_t track_count = reader.u16(data);
  const std::size_t size_count = reader.u16(data + 2);
  const std::size_t size_table = reader.u32(data + 4);
  // The negated comparison refuses a NaN as well as 0 and negative values.
  if (!(units_per_em > 0) || data == 0 || track_count == 0 || size_count == 0 ||
      !reader.holds(data, kHeaderSize + track_count * kTrackSize) ||
      !reader.holds(size_table, size_count * 4)) {
    return std::nullopt;
  }

  const auto record = [&](std::size_t track) { return data + kHeaderSize + track * kTrackSize; };
  const auto value = [&](std::size_t track) { return reader.fixed(record(track)); };
  const auto tracking = [&](std::size_t track, std::size_t size) -> float {
    const std::size_t values = reader.u16(record(track) + 6);
    return reader.holds(values, size_count * 2) ? reader.i16(values + size * 2) : 0;
  };

  // The normal track, of value 0, lies between these two.
  std::size_t below = 0;
  while (below + 1 < track_count && value(below + 1) <= 0) ++below;
  // Values are taken to ascend. Tracks -1 and 1 give a blend of 1 / 2; with -1, 0 and 1 both
  // searches stop at the middle track, the gap is 0 and that track is used as it is.
  std::size_t above = track_count - 1;
  while (above > 0 && value(above - 1) >= 0) --above;
  const float gap = value(above) - value(below);
  const float blend = std::abs(gap) < kEpsilon ? 0 : -value(below) / gap;

  Trak trak{{}, units_per_em};
  for (std::size_t size = 0; size < size_count; ++size) {
    trak.entries.push_back({reader.fixed(size_table + size * 4),
                            std::lerp(tracking(below, size), tracking(above, size), blend)});
  }
  return trak;
}

float Trak::at(float points) const {
  if (entries.empty()) return 0;
  // Sizes are taken to ascend too. With 0 at 12 points and -20 at 24, 15 points lie 3 / 12 of the
  // way and give -5. Beyond either end the nearest entry holds.
  const auto above =
      std::ranges::find_if(entries, [&](const Entry& entry) { return entry.size >= points; });
  if (above == entries.begin()) return above->tracking;
  const auto below = above - 1;
  if (above == entries.end()) return below->tracking;
  const float gap = above->size - below->size;
  return std::lerp(below->tracking, above->tracking,
                   gap < kEpsilon ? 0.5f : (points - below->size) / gap);
}

float Trak::spacing(float size, float reference_points) const {
  // Cut to whole font units, toward zero: -12.5 becomes -12, which at size 16 and 1000 units per
  // em gives -0.192.
  return size * std::trunc(at(reference_points)) / units_per_em;
}

}  // namespace weft::text
