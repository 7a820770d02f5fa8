/*
 * Turns story names into the sidebar's tree, with the "/" in a name as the only source of its
 * structure. `gather` puts stories of the same group next to each other, and `TreeView::rows` then
 * walks that order once, opening a header wherever the group path changes from the story before.
 * Filter words and names are both lower-cased before they are compared. Stories travel as indices
 * into `Catalogue::names`, so those names must keep their places while an order is in use.
 */
#include "weft/playground/catalogue.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/utf8.h"

namespace weft::playground {
namespace {

constexpr std::string_view kStagePrefix = "playground-stage-";

std::string_view leaf_of(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::pair<std::string, std::string> split(std::string_view name, std::string_view default_group) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return {std::string(default_group), std::string(name)};
  return {std::string(name.substr(0, slash)), std::string(name.substr(slash + 1))};
}

// A run of other characters only sets `gap`, and its "-" is written when the next letter or digit
// comes. That leaves none at either end: "Forms/Date  Picker!" gives "forms-date-picker".
std::string slug(std::string_view name) {
  std::string out;
  bool gap = false;
  for (base::utf8::Char c : base::utf8::Chars(name)) {
    if (!base::utf8::is_alphanumeric(c.code)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += '-';
    gap = false;
    out += base::utf8::to_lower(name.substr(c.offset, c.size));
  }
  return out;
}

std::optional<std::uint64_t> parse_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Checked before parsing, so that a second sign, a blank or a point is refused; a number too
  // large for 64 bits fails in `from_chars` below.
  if (text.empty() || !std::ranges::all_of(text, base::ascii::is_digit)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_stage(std::string_view key) {
  if (!key.starts_with(kStagePrefix)) return false;
  const auto number = parse_index(key.substr(kStagePrefix.size()));
  // The limit matches the type `stage_key` takes: 4294967295 passes and 4294967296 does not.
  return number && *number <= std::numeric_limits<std::uint32_t>::max();
}

std::string stage_key(std::uint32_t generation) {
  return fmt::format("{}{}", kStagePrefix, generation);
}

std::vector<std::string> groups_of(std::string_view path) {
  std::vector<std::string> prefixes;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    prefixes.emplace_back(path.substr(0, slash));
  }
  prefixes.emplace_back(path);
  return prefixes;
}

std::optional<std::string> parent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(path.substr(0, slash));
}

// `index` must be below `size()`, as the lookup does not check it.
std::pair<std::string, std::string> Catalogue::group(std::size_t index) const {
  return split(names[index], is_scene(index) ? "Scenes" : "Pages");
}

// Each pass goes through all candidates before a looser one begins, so an exact name late in the
// list beats an earlier one that differs in case. The last pass compares the slug of the full name
// with `name` as given: "forms-date-picker" finds "Forms/Date Picker", but "date-picker" does not.
std::optional<std::size_t> find_in(const Catalogue& catalogue, std::string_view name,
                                   std::span<const std::size_t> candidates) {
  const auto first = [&](auto same) -> std::optional<std::size_t> {
    for (std::size_t index : candidates) {
      if (index < catalogue.size() && same(catalogue.names[index])) return index;
    }
    return std::nullopt;
  };
  if (auto found =
          first([&](std::string_view story) { return story == name || leaf_of(story) == name; })) {
    return found;
  }
  if (auto found = first([&](std::string_view story) {
        return base::ascii::equal_ignoring_case(story, name) ||
               base::ascii::equal_ignoring_case(leaf_of(story), name);
      })) {
    return found;
  }
  return first([&](std::string_view story) { return slug(story) == name; });
}

namespace {

// Sorts stories into buckets by their group's prefix at `depth`, in order of first appearance, and
// recurses into each. A story whose own group ends above this depth gets a bucket without a key,
// which holds its place among the subgroups. Stories 0 to 3 in a/b, a, a/c and a/b come out as 0,
// 3, 1, 2.
void gather_at(const Catalogue& catalogue, std::span<const std::size_t> stories, std::size_t depth,
               std::span<const std::string> group_order, std::vector<std::size_t>& out) {
  struct Bucket {
    std::optional<std::string> key;
    std::vector<std::size_t> stories;
  };
  std::vector<Bucket> buckets;
  for (std::size_t story : stories) {
    const std::string group = catalogue.group(story).first;
    const std::vector<std::string> prefixes = groups_of(group);
    if (prefixes.size() <= depth) {
      buckets.push_back({std::nullopt, {story}});
      continue;
    }
    const auto bucket = std::ranges::find(buckets, std::optional(prefixes[depth]), &Bucket::key);
    if (bucket == buckets.end()) {
      buckets.push_back({prefixes[depth], {story}});
    } else {
      bucket->stories.push_back(story);
    }
  }
  if (depth == 0) {
    // A group that is not listed gets the list's length as its rank and so lands after the listed
    // ones; the stable sort keeps such groups in order of first appearance.
    std::ranges::stable_sort(buckets, {}, [&](const Bucket& bucket) {
      const auto listed =
          bucket.key ? std::ranges::find(group_order, *bucket.key) : group_order.end();
      return static_cast<std::size_t>(listed - group_order.begin());
    });
  }
  for (const Bucket& bucket : buckets) {
    if (bucket.key) {
      gather_at(catalogue, bucket.stories, depth + 1, group_order, out);
    } else {
      out.insert(out.end(), bucket.stories.begin(), bucket.stories.end());
    }
  }
}

}  // namespace

std::vector<std::size_t> gather(const Catalogue& catalogue, std::span<const std::size_t> stories,
                                std::span<const std::string> group_order) {
  std::vector<std::size_t> out;
  gather_at(catalogue, stories, 0, group_order, out);
  return out;
}

std::vector<std::string> all_groups(const Catalogue& catalogue,
                                    std::span<const std::size_t> order) {
  std::vector<std::string> groups;
  for (std::size_t story : order) {
    for (std::string& prefix : groups_of(catalogue.group(story).first)) {
      if (std::ranges::find(groups, prefix) == groups.end()) groups.push_back(std::move(prefix));
    }
  }
  return groups;
}

std::vector<std::string> filter_words(std::string_view filter) {
  std::vector<std::string> words;
  const std::string lowered = base::utf8::to_lower(base::utf8::trim(filter));
  std::string word;
  for (base::utf8::Char c : base::utf8::Chars(lowered)) {
    if (base::utf8::is_white_space(c.code)) {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word += std::string_view(lowered).substr(c.offset, c.size);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Each word may stand anywhere in the full name, group included, and in any order: "picker forms"
// matches "Forms/Date Picker".
bool matches(const Catalogue& catalogue, std::size_t index, std::span<const std::string> words) {
  if (words.empty()) return true;
  if (index >= catalogue.size()) return false;
  const std::string name = base::utf8::to_lower(catalogue.names[index]);
  return std::ranges::all_of(words, [&](const std::string& word) { return name.contains(word); });
}

// The depth tells nested groups with the same first story apart: when story 0 is in a/b, the keys
// are "playground-group-0" for a and "playground-group-0-1" for a/b.
std::string Row::header_key(std::size_t first, std::size_t depth) {
  return depth == 0 ? fmt::format("playground-group-{}", first)
                    : fmt::format("playground-group-{}-{}", first, depth);
}

bool TreeView::is_folded(std::string_view path) const {
  return folds_count() && std::ranges::find(folded, path) != folded.end();
}

// `previous` holds the group path of the last matching story, level by level. Only levels past the
// shared start get a header: after a story in a/b, one in a/c adds a header for a/c at depth 1 and
// none for a. `order` must keep groups together, as `gather` does, or a header would appear twice.
std::vector<Row> TreeView::rows() const {
  std::vector<Row> rows;
  std::vector<std::string> previous;
  for (std::size_t at = 0; at < order.size(); ++at) {
    const std::size_t story = order[at];
    if (!matches(catalogue, story, words)) continue;
    const std::vector<std::string> prefixes = groups_of(catalogue.group(story).first);
    std::size_t shared = 0;
    while (shared < prefixes.size() && shared < previous.size() &&
           prefixes[shared] == previous[shared]) {
      ++shared;
    }
    previous.resize(shared);
    // A fold on a shared level hides this story and any headers it would open.
    bool hidden = std::ranges::any_of(previous, [&](const std::string& p) { return is_folded(p); });
    for (std::size_t level = shared; level < prefixes.size(); ++level) {
      if (!hidden) {
        std::size_t first = 0;
        // Searches the whole order, not just the matches, so the number that `header_key` takes
        // stays the same while the filter changes.
        for (std::size_t later : order) {
          const std::string group = catalogue.group(later).first;
          // The "/" keeps a group such as a/bc from counting as part of a/b.
          if (group == prefixes[level] || group.starts_with(prefixes[level] + "/")) {
            first = later;
            break;
          }
        }
        rows.push_back(Row::header(prefixes[level], first, level));
      }
      // Comes after the header is added, so a folded group still shows its own header and hides
      // only what lies below.
      hidden |= is_folded(prefixes[level]);
      // Recorded even while hidden; otherwise the group's next story would open the same header
      // again.
      previous.push_back(prefixes[level]);
    }
    if (!hidden) rows.push_back(Row::story(story, prefixes.size()));
  }
  return rows;
}

// Pays no heed to folds, so a folded group still counts the stories it hides.
std::size_t TreeView::count(std::string_view path) const {
  const std::string below = std::string(path) + "/";
  return static_cast<std::size_t>(std::ranges::count_if(order, [&](std::size_t story) {
    const std::string group = catalogue.group(story).first;
    return (group == path || group.starts_with(below)) && matches(catalogue, story, words);
  }));
}

}  // namespace weft::playground
