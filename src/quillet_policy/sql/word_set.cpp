#include "quillet_policy/sql/word_set.h"

#include <algorithm>
#include <ranges>

#include "base/ascii.h"

namespace quillet_policy::sql {
namespace {

bool precedes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  auto lower = [](char c) { return base::ascii::to_lower(c); };
  return std::ranges::lexicographical_compare(a, b, {}, lower, lower);
}

}  // namespace

WordSet::WordSet(std::initializer_list<std::string_view> lists) {
  for (std::string_view list : lists) {
    for (auto word : std::views::split(list, ' ')) {
      if (!word.empty()) words_.emplace_back(word.begin(), word.end());
    }
  }
  std::ranges::sort(words_, precedes);
}

std::optional<std::string_view> WordSet::find(std::string_view word) const {
  const auto found = std::ranges::lower_bound(words_, word, precedes);
  if (found == words_.end() || precedes(word, *found)) return std::nullopt;
  return *found;
}

}  // namespace quillet_policy::sql
