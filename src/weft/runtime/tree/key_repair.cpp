/*
 * Finds sibling groups with clashing keys, renames the later ones and reports them. repair_keys()
 * walks down from the root, and clean() cuts off subtrees without duplicates before a path is
 * built or a memo expanded for them. Children are renamed before the walk enters them, so the
 * paths below use the new keys.
 */
#include "weft/runtime/tree/key_repair.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/debug_quoted.h"
#include "base/hash.h"
#include "weft/el/el_data.h"
#include "weft/el/memo.h"

namespace weft::runtime {
namespace {

using base::debug_quoted;
using el::El;

/// May also answer false for a collision of hashes, which only costs the exact search.
bool keys_unique(std::span<const El> linked, std::span<const El> own) {
  const auto keyed = [](const El& sibling) { return sibling->key.has_value(); };
  // Fewer than two keys cannot clash, so such a group is not hashed.
  if (std::ranges::count_if(linked, keyed) + std::ranges::count_if(own, keyed) < 2) return true;

  thread_local std::vector<std::uint64_t> hashes;
  hashes.clear();
  for (const auto siblings : {linked, own}) {
    for (const El& sibling : siblings) {
      if (sibling->key) hashes.push_back(base::fx_hash(std::string_view(*sibling->key)));
    }
  }
  std::ranges::sort(hashes);
  return std::ranges::adjacent_find(hashes) == hashes.end();
}

bool clean(const El& element);

bool clean(const memo::Shared& linked) {
  if (!linked.has_duplicate_keys) {
    // The verdict is stored with the shared children, so other elements that link them reuse it.
    linked.has_duplicate_keys =
        !keys_unique(linked.children, {}) ||
        !std::ranges::all_of(linked.children, [](const El& child) { return clean(child); });
  }
  return !*linked.has_duplicate_keys;
}

// One walk over the children both counts their keys and looks below them.
bool clean(const El& element) {
  if (element->memo_shared && !clean(*element->memo_shared)) return false;
  std::size_t keyed = 0;
  for (const El& child : element->children) {
    keyed += child->key.has_value();
    if (!clean(child)) return false;
  }
  // Linked children were checked among themselves above, so if none of the element's own children
  // has a key, there is no further clash to look for.
  if (keyed == 0 || element->is_virtual()) return true;
  return keys_unique(element->memo_children(), element->children);
}

void rename_children(El& parent, std::string_view path, DuplicateLog& log) {
  // Parallel lists of the keyed children alone: with children "x", unkeyed, "x", the second "x" is
  // position 1 here, though it is child 2 of the parent.
  std::vector<El*> keyed;
  std::vector<std::string> keys;
  for (El& child : parent->children) {
    if (!child->key) continue;
    keyed.push_back(&child);
    keys.push_back(*child->key);
  }
  for (const Renamed& renamed : rename_duplicates(keys)) {
    keyed[renamed.position]->key(keys[renamed.position]);
    log.sibling(renamed.previous_key, path);
  }
}

void repair(El& element, std::string_view parent_path, std::size_t position, DuplicateLog& log) {
  if (clean(element)) return;
  // An unkeyed element at position 2 under "a" gets the path "a/#2".
  const std::string path = fmt::format("{}{}{}", parent_path, parent_path.empty() ? "" : "/",
                                       element->key.value_or(fmt::format("#{}", position)));
  // Comes before the renaming, which looks at `children` alone, whereas clean() also counts those
  // linked through a memo.
  element->expand_memo();
  if (!element->is_virtual()) rename_children(element, path, log);
  for (std::size_t child = 0; child < element->children.size(); ++child) {
    repair(element->children[child], path, child, log);
  }
}

}  // namespace

void DuplicateLog::sibling(std::string_view key, std::string_view parent_path) {
  report(key, fmt::format("duplicate sibling key {0} under {1}: first at {2}, again at {2}; "
                          "give siblings unique keys",
                          debug_quoted(key), debug_quoted(parent_path),
                          "unknown (build with debug assertions for source locations)"));
}

void DuplicateLog::virtual_row(std::string_view key, std::string_view list_path) {
  report(key, fmt::format("duplicate virtual row key {} under {}; give rows unique keys",
                          debug_quoted(key), debug_quoted(list_path)));
}

void DuplicateLog::report(std::string_view key, std::string message) {
  // Siblings and virtual rows share this set, so a key already printed for one is not printed
  // again for the other.
  thread_local std::unordered_set<std::string> warned;
  if (collected) {
    collected->push_back(std::move(message));
  } else if (warned.emplace(key).second) {
    const std::string line = fmt::format("weft: {}; the later one is renamed {}\n", message,
                                         debug_quoted(std::string(key) + "#dupN"));
    std::fputs(line.c_str(), stderr);
  }
}

std::vector<Renamed> rename_duplicates(std::span<std::string> keys) {
  // For each name in use, the next number to try after it. The views point at keys that stay.
  std::unordered_map<std::string_view, std::size_t> taken(keys.size());
  std::vector<Renamed> renamed;
  // All names are entered before any is changed, so a new name cannot take one that a later
  // sibling already has. For "a", "a", "a#dup1", the second "a" skips "a#dup1" and becomes
  // "a#dup2".
  for (std::size_t position = 0; position < keys.size(); ++position) {
    if (!taken.emplace(keys[position], 1).second) renamed.push_back({position, keys[position]});
  }
  for (const auto& [position, key] : renamed) {
    // The number is kept between duplicates of the same key, so a third "a" resumes after the one
    // that the second took.
    std::size_t& number = taken[key];
    do {
      keys[position] = duplicate_name(key, number++);
    } while (taken.contains(keys[position]));
    // Entered too, so that a later rename cannot choose it again.
    taken.emplace(keys[position], 1);
  }
  return renamed;
}

std::string duplicate_name(std::string_view key, std::size_t number) {
  return fmt::format("{}#dup{}", key, number);
}

void repair_keys(El& element, std::string_view parent_path, DuplicateLog& log) {
  repair(element, parent_path, 0, log);
}

}  // namespace weft::runtime
