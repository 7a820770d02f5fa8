#pragma once

// The elements of a virtual list's rows.

#include <cstddef>
#include <cstdint>
#include <map>

#include "weft/el/text_spec.h"
#include "weft/runtime/scroll/list_state.h"
#include "weft/runtime/tree/key_repair.h"

namespace weft::runtime {

/// Builds a row through the list's source, under the row's key and with its keys repaired.
el::El build_row(const ListState& list, const KeyPath& list_path, std::size_t row, StatesRef states,
                 DuplicateLog& duplicates);

/// A row outside the window, of either kind of list; nothing for a mounted row without a source.
/// Its texts are as the view wrote them: no case has been applied, and no secret concealed.
std::optional<el::El> row_element(const ListState& list, const KeyPath& list_path, std::size_t row,
                                  StatesRef states);

/// The version of the list's source now, if it has one.
std::optional<std::uint64_t> source_version(const ListState& list, StatesRef states);

/// Notes the version that a mounted row is built at, if its list's source versions its rows.
std::optional<std::uint64_t> note_row_version(ListState& list, std::size_t row, StatesRef states);

/// Whether a mounted row has to be built again for its source's row version, and notes the one it
/// is built at from now on. `built_at` holds what the list had noted before this commit.
bool row_moved_on(ListState& list, const ListState::RowVersions& built_at, std::size_t row,
                  StatesRef states);

using KeptInputs = std::map<KeyPath, Cold<el::InputSpec>>;

/// Notes the focused inputs of a row that is not mounted, so that they go on taking text.
void collect_virtual_inputs(const el::El& element, const KeyPath& parent_path, std::size_t position,
                            bool inert, KeptInputs& kept);

}  // namespace weft::runtime
