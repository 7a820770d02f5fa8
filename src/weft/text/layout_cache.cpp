#include "weft/text/layout_cache.h"

#include <utility>

namespace weft::text {

LayoutRef LayoutCache::find_layout(std::uint64_t content, std::uint64_t key) {
  const LayoutRef* layout = layouts_.use(key, commit_);
  if (layout == nullptr) return nullptr;
  if (key != content) latest_breaks_.try_emplace(content, key);
  return *layout;
}

std::shared_ptr<const ShapedText> LayoutCache::take_shaping(std::uint64_t content,
                                                            std::uint64_t missed) {
  const auto latest = latest_breaks_.find(content);
  const std::uint64_t key = latest == latest_breaks_.end() ? content : latest->second;
  if (key == missed) return nullptr;
  const auto* entry = layouts_.peek(key);
  if (entry == nullptr) return nullptr;
  auto shaping = entry->value->shared_shaping();
  if (entry->stamp != commit_ && entry->value.use_count() == 1) layouts_.erase(key);
  return shaping;
}

void LayoutCache::store_layout(std::uint64_t content, std::uint64_t key, LayoutRef layout) {
  const std::size_t length = layout->text_length();
  layouts_.store(key, std::move(layout), content, length, commit_);
  if (key != content) {
    latest_breaks_[content] = key;
  } else {
    latest_breaks_.erase(content);
  }
}

const LayoutRef* LayoutCache::latest_layout(std::uint64_t content) const {
  const auto latest = latest_breaks_.find(content);
  const auto* entry = layouts_.peek(latest == latest_breaks_.end() ? content : latest->second);
  return entry == nullptr ? nullptr : &entry->value;
}

void LayoutCache::store_elision(std::uint64_t key, std::uint64_t content, CachedElision elision) {
  const std::size_t length = elision.layout->text_length();
  elisions_.store(key, std::move(elision), content, length, commit_);
}

void LayoutCache::store_run(std::uint64_t key, RunLayoutRef run) {
  const std::size_t length = run->layout()->text_length();
  runs_.store(key, std::move(run), 0, length, commit_);
}

void LayoutCache::end_commit() {
  const std::size_t layouts_before = layouts_.size();
  if (!released_.empty()) {
    const auto superseded = [&](const auto& entry) {
      return entry.stamp != commit_ && released_.contains(entry.content);
    };
    layouts_.erase_if(superseded);
    elisions_.erase_if(superseded);
    released_.clear();
  }
  layouts_.evict(commit_);
  if (layouts_.size() != layouts_before) {
    std::erase_if(latest_breaks_, [&](const auto& pair) { return !layouts_.peek(pair.second); });
  }
  elisions_.evict(commit_);
  runs_.evict(commit_);
  ++commit_;
}

}  // namespace weft::text
