/*
 * Decides which groups of the story tree count as folded, and converts that list to and from its
 * stored form, whose meaning flips when groups start collapsed. Nothing here saves or draws:
 * callers get a changed list or an answer and act on it.
 */
#include "weft/playground/folds.h"

#include <algorithm>

#include "weft/playground/catalogue.h"

namespace weft::playground {
namespace {

bool holds(std::span<const std::string> list, std::string_view path) {
  return std::ranges::find(list, path) != list.end();
}

}  // namespace

bool fold(std::vector<std::string>& folded, const std::string& path, FoldMode mode) {
  if (holds(folded, path)) {
    if (mode == FoldMode::Fold) return false;
    std::erase(folded, path);
    return true;
  }
  // Unfolding a path that isn't listed changes nothing, so the caller has nothing to save.
  if (mode == FoldMode::Unfold) return false;
  folded.push_back(path);
  return true;
}

std::vector<std::string> loaded_folds(std::span<const std::string> stored,
                                      std::span<const std::string> groups, bool collapsed) {
  std::vector<std::string> folded;
  for (const std::string& group : groups) {
    // With groups A and B and A stored, this folds A; with `collapsed` it folds B. Stored names
    // that match no group are dropped.
    if (holds(stored, group) != collapsed) folded.push_back(group);
  }
  return folded;
}

std::vector<std::string> stored_folds(std::span<const std::string> folded,
                                      std::span<const std::string> groups, bool collapsed) {
  if (!collapsed) return {folded.begin(), folded.end()};
  std::vector<std::string> open;
  for (const std::string& group : groups) {
    if (!holds(folded, group)) open.push_back(group);
  }
  return open;
}

std::optional<std::string> settled_header(const std::optional<std::string>& header,
                                          const std::optional<std::string>& current_group,
                                          std::span<const std::string> folded, bool filtering) {
  if (filtering) return header;
  if (header) {
    std::vector<std::string> ancestors = groups_of(*header);
    // The last entry is the header itself, which stays visible when folded; only its ancestors can
    // hide it.
    ancestors.pop_back();
    for (const std::string& ancestor : ancestors) {
      if (holds(folded, ancestor)) return ancestor;
    }
    return header;
  }
  if (!current_group) return header;
  // A story is hidden by its own group too, so here no prefix is left out.
  for (const std::string& prefix : groups_of(*current_group)) {
    if (holds(folded, prefix)) return prefix;
  }
  return header;
}

}  // namespace weft::playground
