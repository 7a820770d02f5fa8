#pragma once

// Which groups of the story tree are folded, and how that is kept across launches.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace weft::playground {

/// What an application may declare to keep folds: a loader run once, a saver run on each change.
struct Folds {
  std::move_only_function<std::vector<std::string>()> load{};
  std::function<void(std::span<const std::string>)> save{};
  /// Groups start folded, and the stored list names the open ones.
  bool collapsed = false;
};

enum class FoldMode : std::uint8_t { Unfold, Fold, Toggle };

/// Applies a fold to the list of folded paths; answers whether the list changed.
bool fold(std::vector<std::string>& folded, const std::string& path, FoldMode mode);

/// The groups of `groups` that the stored list folds: those it names, or with `collapsed` those it
/// does not.
std::vector<std::string> loaded_folds(std::span<const std::string> stored,
                                      std::span<const std::string> groups, bool collapsed);

/// What the saver is given: the folded paths, or with `collapsed` the groups that are open.
std::vector<std::string> stored_folds(std::span<const std::string> folded,
                                      std::span<const std::string> groups, bool collapsed);

/// Where the keyboard cursor rests once folds may hide it: the outermost folded ancestor of the
/// header, or with no header of the current story's group; none when nothing hides it.
std::optional<std::string> settled_header(const std::optional<std::string>& header,
                                          const std::optional<std::string>& current_group,
                                          std::span<const std::string> folded, bool filtering);

}  // namespace weft::playground
