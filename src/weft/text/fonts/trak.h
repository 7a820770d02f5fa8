#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace weft::text {

/// A font's size-dependent tracking: the normal track of its `trak` table.
struct Trak {
  struct Entry {
    float size = 0;
    /// In font units.
    float tracking = 0;
  };

  /// Nothing for a malformed table, or one without horizontal data.
  static std::optional<Trak> parse(std::string_view table, float units_per_em);

  /// The tracking in font units at a size in points.
  float at(float points) const;
  /// The letter spacing for text of `size`, in the unit of `size`, tracked as for
  /// `reference_points`. The shaper applies no tracking of its own, so this is all of it.
  float spacing(float size, float reference_points) const;

  std::vector<Entry> entries;
  float units_per_em = 0;
};

}  // namespace weft::text
