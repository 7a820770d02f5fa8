/*
 * Matches short names against key paths from the last segment backwards. The element's or part's
 * own key is stripped first, and `tails_agree` then compares what is left, so a name may leave out
 * outer ancestors but no keyed one in between.
 */
#include "weft/el/selector.h"

namespace weft::flight {
namespace {

/// What precedes a final "/" and `key`.
std::optional<std::string_view> before(std::string_view text, std::string_view key) {
  if (!text.ends_with(key)) return std::nullopt;
  text.remove_suffix(key.size());
  if (!text.ends_with('/')) return std::nullopt;
  text.remove_suffix(1);
  return text;
}

/// Takes the last segment off; `rest` becomes absent when that was the only one.
std::string_view pop_segment(std::optional<std::string_view>& rest) {
  const std::string_view text = *rest;
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) {
    rest.reset();
    return text;
  }
  rest = text.substr(0, slash);
  return text.substr(slash + 1);
}

bool tails_agree(std::optional<std::string_view> name, std::optional<std::string_view> path) {
  if (!name) return false;
  while (name) {
    std::string_view segment;
    do {
      if (!path) return false;
      // Unkeyed segments are skipped only in the path. For "list/row" and "app/list/#3/row" with
      // key "row", "list" meets "#3", skips it and matches "list"; "app" is never looked at.
      segment = pop_segment(path);
    } while (segment.starts_with('#'));
    if (segment != pop_segment(name)) return false;
  }
  return true;
}

}  // namespace

bool selects(std::string_view name, std::string_view path, std::optional<std::string_view> key) {
  return key && (name == *key || tails_agree(before(name, *key), before(path, *key)));
}

// The part's key is not in `path`, so only the name is stripped.
bool selects_under(std::string_view name, std::string_view path, std::string_view part_key) {
  return name == part_key || tails_agree(before(name, part_key), path);
}

}  // namespace weft::flight
