// The statements that one session of an engine keeps prepared by their text, so that a text run
// again is only run: the engine's driver gives what a statement is, a handle that owns it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quillet_core::db {

template <typename Statement>
class KeptStatements {
 public:
  explicit KeptStatements(std::size_t most) : most_(most) {}

  /// The statement kept for `sql`, taken out until it is kept again, or a null one.
  Statement take(const std::string& sql) {
    const auto found = std::ranges::find(kept_, sql, &Entry::first);
    if (found == kept_.end()) return Statement{};
    Statement statement = std::move(found->second);
    kept_.erase(found);
    return statement;
  }

  /// Keeps `statement` for `sql`, the least recently run giving way beyond the most kept.
  void keep(const std::string& sql, Statement statement) {
    kept_.emplace(kept_.begin(), sql, std::move(statement));
    if (kept_.size() > most_) kept_.pop_back();
  }

  /// Once as many are kept as may be, takes out the least recently run, whose handle may then
  /// serve another text; else a null one.
  Statement take_least_recent_if_full() {
    if (kept_.size() < most_) return Statement{};
    Statement statement = std::move(kept_.back().second);
    kept_.pop_back();
    return statement;
  }

  void clear() { kept_.clear(); }

 private:
  using Entry = std::pair<std::string, Statement>;

  const std::size_t most_;
  /// The most recently run first.
  std::vector<Entry> kept_;
};

}  // namespace quillet_core::db
