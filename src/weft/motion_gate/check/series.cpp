/*
 * Detects snaps, flashes and changes-twice in a series whose samples may be missing. `events`
 * gives the series to a `Finder`, which tests each step on its own and then pairs longer runs of
 * movement. That order matters: `jumps_at` fills `consumed_` and `found_`, and `changes_twice`
 * reads both so as not to report a step again.
 */
#include "weft/motion_gate/check/series.h"

#include <algorithm>
#include <cmath>

#include "weft/motion_gate/check/recording.h"

namespace weft::motion_gate::check::series {

// The shortest rest is two steps at any frame rate, while the longest rest and the flash window
// follow `fps`.
Limits limits(double fps, float still) {
  return {.min_rest = 2,
          .max_rest = frames_near(fps, rule("changes-twice")),
          .window = frames_near(fps, 0.4),
          .snap = rule("snap"),
          .flash = rule("flash"),
          .still = still};
}

float distance(const Six& a, const Six& b) {
  float sum = 0;
  for (std::size_t at = 0; at < 6; ++at) sum += (a[at] - b[at]) * (a[at] - b[at]);
  return std::sqrt(sum);
}

float off_path(const Six& p, const Six& a, const Six& b) {
  Six along{};
  float length = 0;
  for (std::size_t at = 0; at < 6; ++at) {
    along[at] = b[at] - a[at];
    length += along[at] * along[at];
  }
  // `length` is still squared here. When the ends practically coincide there is no direction to
  // project on, and dividing would fail.
  if (length < 1e-12f) return distance(p, a);
  float dot = 0;
  for (std::size_t at = 0; at < 6; ++at) dot += (p[at] - a[at]) * along[at];
  // Clamping keeps the nearest point between the ends. With a at 0, b at 1 and p at 3 on one axis,
  // v becomes 1 and the distance is 2.
  const float v = std::clamp(dot / length, 0.0f, 1.0f);
  Six nearest{};
  for (std::size_t at = 0; at < 6; ++at) nearest[at] = a[at] + along[at] * v;
  return distance(p, nearest);
}

namespace {

// Keeps references to the limits and the weight, so both must outlive it. `run` moves the results
// out and is meant to be called once.
class Finder {
 public:
  Finder(std::span<const Sample> series, const Limits& limits,
         const std::function<float(std::size_t)>& weight)
      : s_(series), limits_(limits), weight_(weight), consumed_(series.size()) {}

  std::vector<Event> run() {
    for (std::size_t i = 1; i < s_.size(); ++i) jumps_at(i);
    changes_twice();
    std::ranges::stable_sort(found_, {}, &Event::at);
    return std::move(found_);
  }

 private:
  /// The step into frame i, when both ends are there.
  std::optional<float> step(std::size_t i) const {
    if (i == 0 || i >= s_.size() || !s_[i - 1] || !s_[i]) return {};
    return distance(*s_[i - 1], *s_[i]);
  }
  // A step with a missing end counts as still.
  bool still(std::size_t i) const {
    const auto d = step(i);
    return !d || *d < limits_.still;
  }

  void jumps_at(std::size_t i) {
    const std::size_t n = s_.size();
    if (!s_[i - 1] || !s_[i]) return;
    const float w = weight_(i);
    // A weight of zero or less switches off the jump tests for this frame.
    if (w <= 0) return;
    const float d = *step(i);
    if (d * w < std::min(limits_.snap, limits_.flash)) return;
    const float prev = i >= 2 && s_[i - 2] ? *step(i - 1) : 0;
    const float next = i + 1 < n && s_[i + 1] ? *step(i + 1) : 0;
    const float quarter = d / 4, half = d / 2;

    // A flash must start from relative calm. The scan looks for where the series settles: two
    // still steps in a row, a still last step, a missing sample, or the end of the window.
    if (prev < quarter) {
      const std::size_t limit = std::min(n, i + limits_.window + 1);
      std::size_t j = i + 1;
      for (; j < limit; ++j) {
        if (!s_[j]) break;
        if (still(j) && (j + 1 == n || still(j + 1))) break;
      }
      if (j >= limit) j = limit;
      const std::size_t e = std::min(j, n - 1);
      const Six& rest = s_[e] ? *s_[e] : *s_[j - 1];
      // Measures how far this sample lies off the straight way from the previous one to the
      // resting one. Values 0, 1, 0 give 1, a flash; values 0, 1, 1 give 0 and go on to the snap
      // test.
      const float off = off_path(*s_[i], *s_[i - 1], rest);
      if (off >= half && w * off >= limits_.flash) {
        found_.push_back({"flash", i, i - 1, e, off});
        consumed_[i] = true;
        bool marked = false;
        // Consumes the first large step back, so that the return is not reported as a snap of its
        // own.
        for (std::size_t k = i + 1; k < e && !marked; ++k) {
          if (const auto back = step(k); back && *back >= half) consumed_[k] = marked = true;
        }
        if (!marked && e > i) {
          if (const auto back = step(e); back && *back >= half) consumed_[e] = true;
        }
        return;
      }
    }
    if (next < quarter && !consumed_[i] && drifted(i, w, half)) return;
    // Both neighbouring steps must be under a quarter of this one, so steady fast movement is no
    // snap.
    if (!consumed_[i] && d * w >= limits_.snap && prev < quarter && next < quarter) {
      found_.push_back({"snap", i, i - 1, i, d});
    }
  }

  /// A slow drift out before a snap back.
  bool drifted(std::size_t i, float w, float half) {
    if (i < 4) return false;
    // The lower bound of 2 lets `still(r - 1)` read a real step and stops the unsigned countdown
    // before it wraps.
    const std::size_t lower = std::max<std::size_t>(2, limits_.window > i ? 0 : i - limits_.window);
    std::optional<std::size_t> rest;
    for (std::size_t r = i - 2; r >= lower; --r) {
      if (still(r) && still(r - 1) && s_[r]) {
        rest = r;
        break;
      }
    }
    if (!rest) return false;
    for (std::size_t k = *rest + 1; k < i; ++k) {
      const auto d = step(k);
      if (!d || *d >= half) return false;
    }
    // A drift from 0 to 1 that jumps back to 0 is off by 1. One that jumps on to 2 is off by 0 and
    // is no flash.
    const float off = off_path(*s_[i - 1], *s_[*rest], *s_[i]);
    if (off < half || w * off < limits_.flash) return false;
    found_.push_back({"flash", i, *rest, i, off});
    consumed_[i] = true;
    return true;
  }

  void changes_twice() {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 1; i < s_.size(); ++i) {
      const auto d = step(i);
      if (!d || *d < limits_.still) continue;
      if (!runs.empty() && runs.back().second + 1 == i) {
        runs.back().second = i;
      } else {
        runs.emplace_back(i, i);
      }
    }
    for (std::size_t at = 1; at < runs.size(); ++at) {
      const auto [a1, b1] = runs[at - 1];
      const auto [a2, b2] = runs[at];
      // Counts the still steps between runs: runs 3 to 5 and 9 to 10 leave 3.
      const std::size_t gap = a2 - b1 - 1;
      if (gap < limits_.min_rest || gap > limits_.max_rest) continue;
      // A missing sample also breaks a run, so the rest between the legs might be a hole in the
      // data.
      if (!std::all_of(s_.begin() + static_cast<std::ptrdiff_t>(a1 - 1),
                       s_.begin() + static_cast<std::ptrdiff_t>(b2 + 1),
                       [](const Sample& sample) { return sample.has_value(); })) {
        continue;
      }
      const Six &p = *s_[a1 - 1], &q = *s_[b1], &r = *s_[a2 - 1], &t = *s_[b2];
      const float m1 = distance(q, p), m2 = distance(t, r), w = weight_(a2);
      float dot = 0;
      for (std::size_t k = 0; k < 6; ++k) dot += (q[k] - p[k]) * (t[k] - r[k]);
      // Each leg must be large enough by itself, and both must point roughly the same way, within
      // about 45 degrees. Going out and back gives a negative product and is rejected.
      if (m1 * w < limits_.flash || m2 * w < limits_.flash || dot <= 0.7f * m1 * m2) continue;
      if (consumed_[a2] || std::ranges::any_of(found_, [&](const Event& event) {
            return event.at == a1 || event.at == a2;
          })) {
        continue;
      }
      found_.push_back({"changes-twice", a2, a1 - 1, b2, m1 + m2});
    }
  }

  std::span<const Sample> s_;
  const Limits& limits_;
  const std::function<float(std::size_t)>& weight_;
  std::vector<bool> consumed_;
  std::vector<Event> found_;
};

}  // namespace

std::vector<Event> events(std::span<const Sample> series, const Limits& limits,
                          const std::function<float(std::size_t)>& weight) {
  if (series.size() <= 1) return {};
  return Finder(series, limits, weight).run();
}

}  // namespace weft::motion_gate::check::series
