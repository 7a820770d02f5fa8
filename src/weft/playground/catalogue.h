#pragma once

// The stories of a playground as plain names: how they group, order, match a filter and become
// the rows of the sidebar's tree. Story indices count the application's scenes first and the
// playground's pages after them.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace weft::playground {

/// (group, leaf): the text before the last "/" and after it, or `default_group` and the name.
std::pair<std::string, std::string> split(std::string_view name, std::string_view default_group);
/// The letters and digits in lower case, every other run one "-", none at either end.
std::string slug(std::string_view name);
/// Whether `key` is "playground-stage-" followed by an unsigned 32-bit decimal number.
bool is_stage(std::string_view key);
/// "playground-stage-{generation}".
std::string stage_key(std::uint32_t generation);
/// A decimal number with an optional leading "+" that fits 64 bits.
std::optional<std::uint64_t> parse_index(std::string_view text);
/// The text before each "/" of a group path, then the whole path: a, a/b, a/b/c.
std::vector<std::string> groups_of(std::string_view path);
/// The path without its last level; none at the top.
std::optional<std::string> parent(std::string_view path);

/// The story names, scenes first.
struct Catalogue {
  std::vector<std::string> names{};
  std::size_t scenes = 0;

  std::size_t size() const { return names.size(); }
  bool is_scene(std::size_t index) const { return index < scenes; }
  /// (group, leaf) with "Scenes" or "Pages" for a name without "/".
  std::pair<std::string, std::string> group(std::size_t index) const;
};

/// The first candidate named `name`, by full name or leaf, then ignoring ASCII case, then by slug.
std::optional<std::size_t> find_in(const Catalogue& catalogue, std::string_view name,
                                   std::span<const std::size_t> candidates);

/// The stories in tree order: by group, top-level groups as `group_order` lists them, stories of
/// a group in declaration order.
std::vector<std::size_t> gather(const Catalogue& catalogue, std::span<const std::size_t> stories,
                                std::span<const std::string> group_order);

/// Every prefix of every story's group, once each, in order of first appearance.
std::vector<std::string> all_groups(const Catalogue& catalogue, std::span<const std::size_t> order);

/// The filter's words, trimmed and lower-cased; empty when it holds only blanks.
std::vector<std::string> filter_words(std::string_view filter);
bool matches(const Catalogue& catalogue, std::size_t index, std::span<const std::string> words);

/// One row of the sidebar's tree.
struct Row {
  enum class Kind : std::uint8_t { Header, Story };

  Kind kind = Kind::Story;
  /// A header's group path.
  std::string path{};
  /// The story, or a header's first story.
  std::size_t index = 0;
  std::size_t depth = 0;

  static Row header(std::string path, std::size_t first, std::size_t depth) {
    return {Kind::Header, std::move(path), first, depth};
  }
  static Row story(std::size_t index, std::size_t depth) { return {Kind::Story, {}, index, depth}; }
  bool is_header() const { return kind == Kind::Header; }
  /// "playground-group-{first}", with "-{depth}" below the top level.
  static std::string header_key(std::size_t first, std::size_t depth);
  bool operator==(const Row&) const = default;
};

/// What the tree shows of `order` under a filter and the folded groups (ignored while filtering).
struct TreeView {
  const Catalogue& catalogue;
  std::span<const std::size_t> order;
  std::span<const std::string> folded;
  std::span<const std::string> words;

  bool folds_count() const { return words.empty(); }
  bool is_folded(std::string_view path) const;
  std::vector<Row> rows() const;
  /// The stories of `order` in the group or below it that match the filter.
  std::size_t count(std::string_view path) const;
};

}  // namespace weft::playground
