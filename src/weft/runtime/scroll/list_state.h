#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/hash.h"
#include "weft/el/el.h"
#include "weft/el/virtual_list.h"
#include "weft/runtime/tree/key_path.h"

namespace weft::runtime {

/// The elements of rows, by row. A copy clones them.
class RowElements : public std::map<std::size_t, el::El> {
 public:
  RowElements() = default;
  RowElements(RowElements&&) = default;
  RowElements& operator=(RowElements&&) = default;
  RowElements(const RowElements& other) : std::map<std::size_t, el::El>() { *this = other; }
  RowElements& operator=(const RowElements& other) {
    if (this == &other) return *this;
    clear();
    for (const auto& [row, element] : other) emplace_hint(end(), row, element.clone());
    return *this;
  }
};

/// What the runtime keeps for one virtual list. The commit creates and drops it; a measurement
/// that is thrown away works on a copy.
struct ListState {
  el::VirtualList rows;
  /// The scroll viewport whose offset moves the window.
  KeyPath viewport;
  /// Present when the rows are built on demand.
  std::optional<el::RowSource> source;
  std::optional<std::uint64_t> rows_version;
  /// The source's version that the mounted rows were built at.
  std::optional<std::uint64_t> built_at;
  /// For a source with versions of its own rows: the one each mounted row was built at, by key.
  using RowVersions =
      std::unordered_map<std::string, std::uint64_t, base::StringHash, std::equal_to<>>;
  RowVersions rows_built_at;
  /// Without a source: the elements of the rows outside the window, by row.
  RowElements offscreen_rows;

  /// What the rows inherit: the selection group around them, if any, and whether they are inert.
  KeyPath selection_group;
  bool inert = false;

  /// The key of the row that was last seen selected in a list that is a focus group.
  std::optional<std::string> selected_row;
  /// The key of the row that holds the focus.
  std::optional<std::string> focused_row;
  /// The key of a row that the frame step should bring into view.
  std::optional<std::string> pending_reveal;
};

}  // namespace weft::runtime
