#include "weft/edit/history.h"

#include <utility>

namespace weft::edit {
namespace {

std::size_t estimated_bytes(const Document& document) {
  return document.text.size() + 48 * document.marks.size() + 2 * document.blocks.size() +
         4 * document.soft_breaks.size();
}

bool continues(const Snapshot& last, const Snapshot& next) {
  return next.selection.collapsed() && last.selection == next.selection &&
         last.document == next.document;
}

}  // namespace

std::size_t History::Change::bytes() const {
  return estimated_bytes(*before.document) + estimated_bytes(*after.document);
}

void History::record(Snapshot before, Snapshot after, bool coalesce) {
  changes_.resize(applied_);
  if (coalesce && open_ && !changes_.empty() && continues(changes_.back().after, before)) {
    changes_.back().after = std::move(after);
  } else {
    changes_.push_back({std::move(before), std::move(after)});
  }
  open_ = coalesce;
  evict();
  applied_ = changes_.size();
}

void History::evict() {
  std::size_t bytes = 0;
  for (const Change& change : changes_) bytes += change.bytes();
  auto oldest = changes_.begin();
  for (std::size_t steps = changes_.size(); steps > max_steps || bytes > max_bytes; --steps) {
    bytes -= (oldest++)->bytes();
  }
  changes_.erase(changes_.begin(), oldest);
}

std::optional<Snapshot> History::undo() {
  if (applied_ == 0) return std::nullopt;
  return changes_[--applied_].before;
}

std::optional<Snapshot> History::redo() {
  if (applied_ == changes_.size()) return std::nullopt;
  return changes_[applied_++].after;
}

}  // namespace weft::edit
