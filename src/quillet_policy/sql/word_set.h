#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace quillet_policy::sql {

/// A fixed set of words, searched without regard to ASCII case.
class WordSet {
 public:
  /// Each list holds words between blanks, and must outlive the set.
  WordSet(std::initializer_list<std::string_view> lists);

  /// The word as the set spells it. Printing that, and never the input, keeps the output ours.
  std::optional<std::string_view> find(std::string_view word) const;
  bool contains(std::string_view word) const { return find(word).has_value(); }

 private:
  std::vector<std::string_view> words_;
};

}  // namespace quillet_policy::sql
