/*
 * Turns edits into reversible steps by keeping the bytes that differ between two texts, and
 * replays them backwards to undo or forwards to redo. Recording drops the undone steps, then
 * lengthens the newest step or adds one, and evicts the oldest when they cost too much. Offsets in
 * a step hold only against the text it was recorded on, so undo and redo first check that the
 * caller's text is the one the history was left at, and empty the history if not.
 */
#include "weft/edit/history.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <ranges>
#include <string_view>
#include <utility>

namespace weft::edit {
namespace {

constexpr std::size_t kChunk = 256;

std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t most = std::min(a.size(), b.size());
  std::size_t same = 0;
  // Whole chunks are compared first; the byte loop then finds the exact end inside the chunk that
  // differed or was too short.
  while (same + kChunk <= most && std::memcmp(a.data() + same, b.data() + same, kChunk) == 0) {
    same += kChunk;
  }
  while (same < most && a[same] == b[same]) ++same;
  return same;
}

// `most` keeps the suffix from overlapping the prefix: going from "aa" to "aaa" the prefix is 2,
// so `most` is 0 and the splice inserts one "a" at 2.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t most) {
  std::size_t same = 0;
  while (same + kChunk <= most && std::memcmp(a.data() + a.size() - same - kChunk,
                                              b.data() + b.size() - same - kChunk, kChunk) == 0) {
    same += kChunk;
  }
  while (same < most && a[a.size() - same - 1] == b[b.size() - same - 1]) ++same;
  return same;
}

bool is_plain(const Document& document) {
  return document.marks.empty() && document.soft_breaks.empty() &&
         std::ranges::all_of(document.blocks, [](const Block& line) { return line == Block{}; });
}

}  // namespace

std::size_t History::Change::bytes() const {
  std::size_t total = 0;
  for (const Splice& splice : splices) {
    total += sizeof(Splice) + splice.removed.size() + splice.inserted.size();
  }
  for (const Side* side : {&before, &after}) {
    if (const std::optional<Formatting>& format = side->formatting) {
      total +=
          48 * format->marks.size() + 2 * format->blocks.size() + 4 * format->soft_breaks.size();
    }
  }
  return total;
}

std::size_t History::bytes() const {
  std::size_t total = 0;
  for (const auto& change : changes_) total += change->bytes();
  return total;
}

History::Side History::side_of(const Snapshot& snapshot) {
  const Document& document = *snapshot.document;
  if (is_plain(document)) return {snapshot.selection, std::nullopt};
  return {snapshot.selection, Formatting{document.marks, document.blocks, document.soft_breaks}};
}

History::Splice History::splice_between(const Document& before, const Document& after) {
  const std::string_view old_text = before.text.view();
  const std::string_view new_text = after.text.view();
  const std::size_t prefix = common_prefix(old_text, new_text);
  const std::size_t suffix =
      common_suffix(old_text, new_text, std::min(old_text.size(), new_text.size()) - prefix);
  // The comparison is by bytes, so a splice may begin or end inside a UTF-8 character. Replaying
  // it on the same text still gives whole characters.
  return {prefix, base::WipingString(old_text.substr(prefix, old_text.size() - prefix - suffix)),
          base::WipingString(new_text.substr(prefix, new_text.size() - prefix - suffix))};
}

History::Splice History::splice_of(const Document& before, const Document& after,
                                   TextChange change) {
  return {change.start, base::WipingString(change.of(before.text.view())),
          base::WipingString(change.in(after.text.view()))};
}

// Typing on from the end of what the last splice inserted only lengthens it.
void History::join(std::vector<Splice>& splices, Splice next) {
  // A change of formatting alone leaves no splice; its step differs only in its two sides.
  if (next.removed.empty() && next.inserted.empty()) return;
  if (!splices.empty() && next.removed.empty()) {
    Splice& last = splices.back();
    // After "ab" went in at 5, a "c" at 7 meets 5 + 2 and makes it "abc"; a "c" at 6 becomes a
    // splice of its own.
    if (next.start == last.start + last.inserted.size()) {
      last.inserted.append(next.inserted.view());
      return;
    }
  }
  splices.push_back(std::move(next));
}

bool History::left_at(const Document& document) const {
  // The same document is recognised by its address without comparing text. Another one matches by
  // text alone, whatever its formatting; with no `at_` nothing matches.
  return at_.get() == &document || (at_ && at_->text == document.text);
}

History::Change& History::last_for_writing() {
  std::shared_ptr<Change>& last = changes_.back();
  if (last.use_count() > 1) last = std::make_shared<Change>(*last);
  return *last;
}

void History::clear() {
  changes_.clear();
  applied_ = 0;
  open_ = false;
  at_.reset();
}

void History::record(Snapshot before, Snapshot after, bool coalesce,
                     std::optional<TextChange> known) {
  if (!changes_.empty() && !left_at(*before.document)) clear();
  changes_.resize(applied_);

  Splice splice = known ? splice_of(*before.document, *after.document, *known)
                        : splice_between(*before.document, *after.document);
  Side from = side_of(before);
  // The caret and formatting must be just where the last step ended, so moving the caret or
  // changing a mark in between starts a new step.
  if (coalesce && open_ && !changes_.empty() && before.selection.collapsed() &&
      changes_.back()->after.selection == before.selection &&
      changes_.back()->after.formatting == from.formatting) {
    Change& last = last_for_writing();
    join(last.splices, std::move(splice));
    last.after = side_of(after);
  } else {
    Change change{{}, std::move(from), side_of(after)};
    join(change.splices, std::move(splice));
    changes_.push_back(std::make_shared<Change>(std::move(change)));
  }
  open_ = coalesce;
  at_ = std::move(after.document);
  evict(at_->text.size());
  // The undone steps are gone by now, so whatever survives eviction counts as applied. Setting
  // this before `evict` would leave it too high.
  applied_ = changes_.size();
}

void History::evict(std::size_t text_size) {
  // However large the text, its history may cost twice as much again, so that pasting a long
  // script and going on to edit it keeps the paste's step too.
  const std::size_t budget = max_bytes + 2 * text_size;
  std::size_t total = bytes();
  auto oldest = changes_.begin();
  // With 129 steps the oldest goes whatever its size. Beyond that, steps go until the total fits,
  // but the size alone never removes the last one.
  for (std::size_t steps = changes_.size(); steps > max_steps || (total > budget && steps > 1);
       --steps) {
    total -= (*oldest++)->bytes();
  }
  changes_.erase(changes_.begin(), oldest);
}

Document History::restored(base::WipingString text, const std::optional<Formatting>& formatting) {
  Document document{std::move(text)};
  if (formatting) {
    document.marks = formatting->marks;
    document.blocks = formatting->blocks;
    document.soft_breaks = formatting->soft_breaks;
  } else {
    // A plain document has one default block per line, so the text is enough to rebuild them:
    // "a\nb" has one newline and gets two.
    document.blocks.resize(count_newlines(document.text.view()) + 1);
  }
  return document;
}

std::optional<Snapshot> History::undo(const std::shared_ptr<const Document>& current) {
  if (applied_ == 0) return std::nullopt;
  if (!left_at(*current)) {
    clear();
    return std::nullopt;
  }
  const Change& change = *changes_[--applied_];
  base::WipingString text = current->text;
  // Each splice's offset counts on those before it being in place, so the latest has to be taken
  // out first.
  for (const Splice& splice : std::views::reverse(change.splices)) {
    text.replace(splice.start, splice.inserted.size(), splice.removed.view());
  }
  // The snapshot shares this document with `at_`, so handing it back for the next step matches by
  // address.
  at_ = std::make_shared<const Document>(restored(std::move(text), change.before.formatting));
  return Snapshot{at_, change.before.selection};
}

std::optional<Snapshot> History::redo(const std::shared_ptr<const Document>& current) {
  if (applied_ == changes_.size()) return std::nullopt;
  if (!left_at(*current)) {
    clear();
    return std::nullopt;
  }
  const Change& change = *changes_[applied_++];
  base::WipingString text = current->text;
  for (const Splice& splice : change.splices) {
    text.replace(splice.start, splice.removed.size(), splice.inserted.view());
  }
  at_ = std::make_shared<const Document>(restored(std::move(text), change.after.formatting));
  return Snapshot{at_, change.after.selection};
}

}  // namespace weft::edit
