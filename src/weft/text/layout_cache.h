#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "weft/text/aged_cache.h"
#include "weft/text/elision.h"
#include "weft/text/run.h"

namespace weft::text {

/// What a text system keeps from commit to commit: layouts, elisions and run layouts.
class LayoutCache {
 public:
  LayoutRef find_layout(std::uint64_t content, std::uint64_t key);
  /// The shaping of some cached layout of this content. A layout that nobody else holds and this
  /// commit has not used makes way for the one about to be stored. `missed` is the break key that
  /// `find_layout` just failed to find, so it is not looked up again.
  std::shared_ptr<const ShapedText> take_shaping(std::uint64_t content, std::uint64_t missed);
  void store_layout(std::uint64_t content, std::uint64_t key, LayoutRef layout);
  /// The layout of this content that was stored last, if it is still kept. It does not count as
  /// a use.
  const LayoutRef* latest_layout(std::uint64_t content) const;

  const CachedElision* find_elision(std::uint64_t key) { return elisions_.use(key, commit_); }
  void store_elision(std::uint64_t key, std::uint64_t content, CachedElision elision);

  const RunLayoutRef* find_run(std::uint64_t key) { return runs_.use(key, commit_); }
  void store_run(std::uint64_t key, RunLayoutRef run);

  void release(std::uint64_t content) { released_.insert(content); }
  void end_commit();
  void clear() { *this = {}; }

  std::size_t layout_count() const { return layouts_.size(); }
  std::size_t elision_count() const { return elisions_.size(); }
  std::size_t run_count() const { return runs_.size(); }

 private:
  /// By break key.
  AgedCache<LayoutRef> layouts_;
  AgedCache<CachedElision> elisions_;
  AgedCache<RunLayoutRef> runs_;
  /// For each content key, the break key under which it was last stored, if the two differ.
  std::unordered_map<std::uint64_t, std::uint64_t> latest_breaks_;
  std::unordered_set<std::uint64_t> released_;
  std::uint32_t commit_ = 0;
};

}  // namespace weft::text
