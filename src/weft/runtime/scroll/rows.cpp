/*
 * Produces the elements of a virtual list's rows, either by calling the list's source or by
 * cloning a row that the list keeps. Row versions are noted under the row's key, and comparing
 * them with the earlier notes tells whether a mounted row has to be built again.
 */
#include "weft/runtime/scroll/rows.h"

#include "weft/el/el_data.h"
#include "weft/el/memo.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

// The list must have a source. The memo tag comes from the list's path and the row's key, not its
// number, so it stays the same when the row changes place. The key is set after the build and
// replaces one that the source gave, and keys are repaired only then.
el::El build_row(const ListState& list, const KeyPath& list_path, std::size_t row, StatesRef states,
                 DuplicateLog& duplicates) {
  const std::string& key = list.rows.keys()[row];
  el::El element = memo::in_virtual_row(memo::virtual_row_tag(list_path.view(), key),
                                        [&] { return list.source->build(states, row); });
  element.key(key);
  repair_keys(element, list_path.view(), duplicates);
  return element;
}

std::optional<el::El> row_element(const ListState& list, const KeyPath& list_path, std::size_t row,
                                  StatesRef states) {
  if (list.source) {
    // Duplicates are collected in a local log and dropped on return.
    DuplicateLog reported_when_mounted;
    reported_when_mounted.collected.emplace();
    return build_row(list, list_path, row, states, reported_when_mounted);
  }
  const el::El* kept = lookup(list.offscreen_rows, row);
  // Cloned, so that the list keeps its own element.
  return kept ? std::optional(kept->clone()) : std::nullopt;
}

std::optional<std::uint64_t> source_version(const ListState& list, StatesRef states) {
  if (!list.source || !list.source->version) return std::nullopt;
  return list.source->version(states);
}

namespace {

std::optional<std::uint64_t> row_version(const ListState& list, std::size_t row, StatesRef states) {
  if (!list.source || !list.source->row_version) return std::nullopt;
  return list.source->row_version(states, row);
}

}  // namespace

std::optional<std::uint64_t> note_row_version(ListState& list, std::size_t row, StatesRef states) {
  const auto version = row_version(list, row, states);
  // An entry that the key already has stays as it is, since emplace does not overwrite.
  if (version) list.rows_built_at.emplace(list.rows.keys()[row], *version);
  return version;
}

// The new version is noted before the comparison, so built_at must be a separate map and not the
// list's present one. A row noted at 3 and now at 4 has moved on, as has one without a note;
// without row versions the answer is false.
bool row_moved_on(ListState& list, const ListState::RowVersions& built_at, std::size_t row,
                  StatesRef states) {
  const auto version = note_row_version(list, row, states);
  if (!version) return false;
  const auto was = built_at.find(list.rows.keys()[row]);
  return was == built_at.end() || was->second != *version;
}

void collect_virtual_inputs(const el::El& element, const KeyPath& parent_path, std::size_t position,
                            bool inert, KeptInputs& kept) {
  if (!memo::has_focused_input(element)) return;
  const KeyPath path =
      element->key ? parent_path.child(*element->key) : parent_path.child_at(position);
  // Passed on by value, so inertness reaches descendants but not siblings.
  inert |= element->flags.inert;
  if (element->input && element->input->edit.focused && element->input->on_edit) {
    Cold<el::InputSpec>& input = kept[path] = element->input;
    // An input in an inert part is still kept, but without focus.
    if (inert) input.write().edit.focused = false;
  }
  for (std::size_t child = 0; child < element->child_count(); ++child) {
    collect_virtual_inputs(element->child_at(child), path, child, inert, kept);
  }
}

}  // namespace weft::runtime
