// Sorted word sets, found case-blind by binary search, that hand back their own spelling.
#include "quillet_policy/sql/word_set.h"

#include <algorithm>
#include <ranges>

#include "base/ascii.h"

namespace quillet_policy::sql {
namespace {

// Orders by length first, so letters are compared between words of equal length alone: `OR` comes
// before `AND`. Sorting and searching must share this order, or the binary search misses words.
bool precedes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  auto lower = [](char c) { return base::ascii::to_lower(c); };
  return std::ranges::lexicographical_compare(a, b, {}, lower, lower);
}

}  // namespace

WordSet::WordSet(std::initializer_list<WordList> lists) {
  for (const WordList list : lists) add(list.words());
  std::ranges::sort(words_, precedes);
}

WordSet::WordSet(Word prefix, std::initializer_list<WordList> lists, Word suffix) {
  for (const WordList list : lists) {
    for (auto word : std::views::split(list.words(), ' ')) {
      if (word.empty()) continue;
      prefixed_ += prefix.text();
      prefixed_.append(word.begin(), word.end());
      prefixed_ += suffix.text();
      prefixed_ += ' ';
    }
  }
  // Waits until the text is complete, since `words_` will hold views into `prefixed_`, and a later
  // append could move its buffer.
  add(prefixed_);
  std::ranges::sort(words_, precedes);
}

void WordSet::add(std::string_view list) {
  for (auto word : std::views::split(list, ' ')) {
    if (word.empty()) continue;
    const std::string_view& added = words_.emplace_back(word.begin(), word.end());
    // Every word must mark its bit, because `find` takes a clear bit as proof of absence. Bit 130
    // is bit 2 of `filter_[2]`.
    const std::size_t bit = filter_bit(added);
    filter_[bit / 64] |= std::uint64_t(1) << bit % 64;
  }
}

std::optional<Word> WordSet::search(std::string_view word) const {
  const auto found = std::ranges::lower_bound(words_, word, precedes);
  // `lower_bound` stops at the first entry not before `word`; if `word` precedes that entry, the
  // set lacks it.
  if (found == words_.end() || precedes(word, *found)) return std::nullopt;
  return Word(*found);
}

}  // namespace quillet_policy::sql
