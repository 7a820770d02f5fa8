/*
 * Decides which graphemes of a keyed text live on when it changes, and gives each a lasting id. A
 * call splits the new text, compares it with the graphemes remembered under the key, hands the
 * surviving ones their old id and the rest a fresh one, then replaces the memory. The comparison
 * takes the shared ends first and runs a quadratic matching only on the middle. Memories are
 * stamped with a rising tick, by which the least recently used go first once a limit is passed.
 */
#include "weft_kit/controls/rolling_glyphs.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/ascii.h"
#include "weft/text/graphemes.h"

namespace weft_kit::rolling_text {
namespace {

constexpr std::size_t kMaxMemories = 512;
constexpr std::size_t kMaxBytes = 256 << 10;
constexpr std::size_t kBytesPerGlyph = 16;
// Bounds the work on the middle: 48 by 48 graphemes are still matched, 48 by 49 are not.
constexpr std::size_t kMaxScoreCells = 48 * 48;

/// Positions in the old and in the new text.
using Pair = std::pair<std::size_t, std::size_t>;

/// A longest common subsequence in which a grapheme counts for less the further it has to move.
class Matcher {
 public:
  Matcher(Graphemes before, Graphemes after, bool numeric)
      : before_(before),
        after_(after),
        numeric_(numeric),
        scores_((before.size() + 1) * (after.size() + 1)) {
    // Filled from the end, as each cell needs those after it; the extra row and column stay 0 and
    // stand for an exhausted text.
    for (std::size_t from = before.size(); from-- > 0;) {
      for (std::size_t to = after.size(); to-- > 0;) {
        score(from, to) = std::max({score(from + 1, to), score(from, to + 1), if_paired(from, to)});
      }
    }
  }

  /// Leaves out lone graphemes that moved: they read better rolled than slid.
  std::vector<Pair> kept_pairs() {
    const std::vector<Pair> pairs = best_pairs();
    const auto adjoin = [&](std::size_t next) {
      return next > 0 && next < pairs.size() &&
             pairs[next] == Pair(pairs[next - 1].first + 1, pairs[next - 1].second + 1);
    };
    std::vector<Pair> kept;
    for (std::size_t at = 0; at < pairs.size(); ++at) {
      const auto [from, to] = pairs[at];
      if (adjoin(at) || adjoin(at + 1) || distance(from, to) == 0) kept.push_back(pairs[at]);
    }
    return kept;
  }

 private:
  std::size_t& score(std::size_t from, std::size_t to) {
    return scores_[from * (after_.size() + 1) + to];
  }

  std::size_t distance(std::size_t from, std::size_t to) const {
    const auto apart = [](std::size_t a, std::size_t b) { return a > b ? a - b : b - a; };
    const std::size_t from_right = apart(before_.size() - from, after_.size() - to);
    // Counting from the right follows the place value: from "95" to "195" the 9 is second from the
    // end in both, so its distance is 0.
    return numeric_ ? from_right : std::min(from_right, apart(from, to));
  }

  /// 0 when the two differ.
  std::size_t if_paired(std::size_t from, std::size_t to) {
    if (before_[from] != after_[to]) return 0;
    // A pair earns 8 when unmoved and 1 at seven places or more, so even a far match adds to the
    // score.
    return score(from + 1, to + 1) + 8 - std::min<std::size_t>(distance(from, to), 7);
  }

  std::vector<Pair> best_pairs() {
    std::vector<Pair> pairs;
    for (std::size_t from = 0, to = 0; from < before_.size() && to < after_.size();) {
      // The graphemes are compared first because a differing pair scores 0, which could equal the
      // cell.
      if (before_[from] == after_[to] && score(from, to) == if_paired(from, to)) {
        pairs.emplace_back(from++, to++);
      } else if (score(from, to + 1) > score(from + 1, to)) {
        ++to;
      } else {
        ++from;
      }
    }
    return pairs;
  }

  Graphemes before_;
  Graphemes after_;
  bool numeric_;
  std::vector<std::size_t> scores_;
};

/// The lengths of the shared prefix and suffix. A number is anchored at its end, and its leading
/// digits are no prefix, since they may have changed their place value.
Pair shared_ends(Graphemes before, Graphemes after, bool numeric) {
  const std::size_t most = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  std::size_t suffix = 0;
  const auto extend_suffix = [&] {
    while (prefix + suffix < most && before.rbegin()[suffix] == after.rbegin()[suffix]) ++suffix;
  };
  // From "$10" to "$100" the suffix takes the last 0, then the prefix takes the $ and stops at the
  // digit 1. The sum stays within the shorter length, so no grapheme is counted in both ends.
  if (numeric) extend_suffix();
  while (prefix + suffix < most && before[prefix] == after[prefix] &&
         !(numeric && std::ranges::all_of(before[prefix], base::ascii::is_digit))) {
    ++prefix;
  }
  extend_suffix();
  return {prefix, suffix};
}

std::vector<std::string> split(std::string_view text) {
  const std::vector<std::uint32_t> bounds = weft::text::grapheme_boundaries(text);
  std::vector<std::string> graphemes;
  for (std::size_t end = 1; end < bounds.size(); ++end) {
    graphemes.emplace_back(text.substr(bounds[end - 1], bounds[end] - bounds[end - 1]));
  }
  return graphemes;
}

}  // namespace

std::vector<std::optional<std::size_t>> diff(Graphemes before, Graphemes after, bool numeric) {
  const auto [prefix, suffix] = shared_ends(before, after, numeric);
  std::vector<std::optional<std::size_t>> sources(after.size());
  for (std::size_t at = 0; at < prefix; ++at) sources[at] = at;
  for (std::size_t back = 1; back <= suffix; ++back) {
    sources[after.size() - back] = before.size() - back;
  }

  const Graphemes old_middle = before.subspan(prefix, before.size() - prefix - suffix);
  const Graphemes new_middle = after.subspan(prefix, after.size() - prefix - suffix);
  // Past the limit the middle is left unmatched, and all of it counts as new.
  if (old_middle.size() * new_middle.size() > kMaxScoreCells) return sources;
  for (const auto& [from, to] : Matcher(old_middle, new_middle, numeric).kept_pairs()) {
    sources[prefix + to] = prefix + from;
  }
  return sources;
}

Change Store::keys(const std::string& key, std::string_view text, bool numeric,
                   std::optional<double> value) {
  Memory& memory = memories_[key];
  memory.tick = ++tick_;
  // Ids start at 1, so 0 means that no grapheme was ever shown here, and a first text appears
  // without rolling.
  const bool has_history = memory.last_id != 0;
  std::vector<std::string> graphemes = split(text);
  const auto sources = diff(memory.graphemes, graphemes, numeric);

  Change change;
  std::vector<std::uint64_t> ids;
  for (std::size_t at = 0; at < graphemes.size(); ++at) {
    ids.push_back(sources[at] ? memory.ids[*sources[at]] : ++memory.last_id);
    change.glyphs.push_back({graphemes[at], ids.back(), has_history && !sources[at]});
  }
  // A missing or non-finite value leaves the last one in place for the next comparison.
  if (value && std::isfinite(*value)) {
    change.reversed = memory.last_value && *value < *memory.last_value;
    memory.last_value = value;
  }

  bytes_ -= memory.bytes;
  memory.bytes = key.size() + text.size() + kBytesPerGlyph * graphemes.size();
  bytes_ += memory.bytes;
  memory.graphemes = std::move(graphemes);
  memory.ids = std::move(ids);
  if (size() > kMaxMemories || bytes_ > kMaxBytes) evict();
  return change;
}

// Goes down to three quarters of both limits, so that not every later call has to evict: 513
// memories shrink to at most 384. The entry of the current call is spared, even if it alone is
// over the byte limit.
void Store::evict() {
  std::vector<std::pair<std::uint64_t, std::string>> keys_by_use;
  for (const auto& [key, memory] : memories_) {
    if (memory.tick != tick_) keys_by_use.emplace_back(memory.tick, key);
  }
  std::ranges::sort(keys_by_use);
  for (const auto& [tick, key] : keys_by_use) {
    if (size() <= kMaxMemories / 4 * 3 && bytes_ <= kMaxBytes / 4 * 3) break;
    bytes_ -= memories_.extract(key).mapped().bytes;
  }
}

}  // namespace weft_kit::rolling_text
