#include "quillet_core/db/postgres/statement_cache.h"

#include <algorithm>
#include <functional>

#include "base/fatal.h"

namespace quillet_core::db::postgres {
namespace {

constexpr std::string_view drop_all = "DEALLOCATE ALL";
/// Texts remembered as sent once; an agent repeats a statement soon or not at all.
constexpr std::size_t remembered_texts = 64;

std::uint64_t hash_of(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

}  // namespace

StatementCache::StatementCache(std::size_t capacity, std::size_t longest_text)
    : capacity_(std::max<std::size_t>(capacity, 1)), longest_text_(longest_text) {}

void StatementCache::hold_for(std::uint64_t foreign_uses, std::string_view settings) {
  if (foreign_uses == foreign_uses_ && settings == settings_) return;
  forget_all();
  foreign_uses_ = foreign_uses;
  settings_ = settings;
}

StatementCache::Send StatementCache::send(std::string_view text) {
  if (text.size() > longest_text_) return {};
  const std::uint64_t hash = hash_of(text);
  // Nothing is prepared before the session has dropped what it may hold.
  if (clearing()) {
    note_seen(hash);
    return {};
  }
  if (const auto found = by_text_.find(text); found != by_text_.end()) {
    held_.splice(held_.begin(), held_, found->second);
    return {Send::How::ByName, found->second->name};
  }
  if (const auto seen = std::ranges::find(seen_once_, hash); seen != seen_once_.end()) {
    seen_once_.erase(seen);
    return {Send::How::Prepare, "guard_" + std::to_string(++last_name_)};
  }
  note_seen(hash);
  return {};
}

void StatementCache::prepared(std::string_view text, const std::string& name) {
  // `send` gives a text to prepare once, and never one that is held.
  base::require(!by_text_.contains(text), "a held statement was prepared again");
  held_.push_front({std::string(text), name});
  by_text_.emplace(held_.front().text, held_.begin());
  if (held_.size() <= capacity_) return;
  const Held& oldest = held_.back();
  drops_.push_back("DEALLOCATE " + oldest.name);
  by_text_.erase(oldest.text);
  held_.pop_back();
}

void StatementCache::skipped(std::string_view text) {
  note_seen(hash_of(text));
}

void StatementCache::dropped(std::string_view drop) {
  if (drop == drop_all) {
    drops_.clear();
  } else if (const auto found = std::ranges::find(drops_, drop); found != drops_.end()) {
    drops_.erase(found);
  }
}

void StatementCache::forget_all() {
  if (held_.empty() && drops_.empty()) return;
  // Those that were held are prepared again the next time they are sent.
  for (const Held& held : held_) note_seen(hash_of(held.text));
  by_text_.clear();
  held_.clear();
  drops_.assign(1, std::string(drop_all));
}

bool StatementCache::clearing() const {
  return !drops_.empty() && drops_.front() == drop_all;
}

void StatementCache::note_seen(std::uint64_t hash) {
  if (std::ranges::find(seen_once_, hash) != seen_once_.end()) return;
  if (seen_once_.size() >= remembered_texts) seen_once_.pop_front();
  seen_once_.push_back(hash);
}

}  // namespace quillet_core::db::postgres
