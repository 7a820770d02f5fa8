#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "weft/tooling/interaction/names.h"

// Every finished interaction counts towards its signature's statistics, sent now and then.
namespace weft::tooling::interaction::rollup {

using names::Name;

/// What the user did where, as one number.
std::uint64_t signature(const Name& route, const Name& control, std::string_view action);

/// One signature's interactions since the last send.
struct Roll {
  static constexpr std::size_t kBuckets = 64;

  Name route, control;
  std::string_view action;
  double max_ms = 0;
  /// Input-to-present times; bucket i holds [0.1 × 1.15^i, 0.1 × 1.15^(i+1)) ms.
  std::array<std::uint32_t, kBuckets> buckets{};
  std::uint32_t count = 0;
  /// Slow for a reason of its own.
  std::uint32_t slow = 0;
  /// Slow because the machine had no CPU to give.
  std::uint32_t scheduler_wait = 0;
};

/// The histogram bucket of a time.
std::size_t bucket_of(double ms);

/// The lower edge of the bucket that holds the ranked time, at most the largest time.
double percentile(const Roll& roll, double q);

class Rollup {
 public:
  void add(const Name& route, const Name& control, std::string_view action, bool slow,
           bool scheduler_wait, double ms);
  bool empty() const { return rolls_.empty(); }
  std::vector<Roll> drain();

 private:
  std::unordered_map<std::uint64_t, Roll> rolls_;
};

}  // namespace weft::tooling::interaction::rollup
