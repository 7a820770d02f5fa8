/*
 * Carries values from writers on any thread to the windows that show them. A cell swaps its lanes
 * atomically and notifies on change; `Bound::read` fetches them, blends in the ramp and reports
 * whether the result differs from its last one. Text sits behind a mutex with a version counter.
 */
#include "weft/events/live.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace weft::live {
namespace {

/// Finite, with one zero, so that equal values have equal bits.
float normalised(double value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (std::isnan(value)) return 0;
  // The clamp turns infinities into the largest floats, and adding 0 turns -0 into 0.
  return static_cast<float>(std::clamp(value, -kLargest, kLargest)) + 0.0f;
}

Lanes normalised(Lanes lanes) {
  for (float& lane : lanes) lane = normalised(double{lane});
  return lanes;
}

}  // namespace

double Linear::start(const Reader& reader, double now) {
  const std::lock_guard lock(mutex_);
  // Forgets windows that are gone, so the list does not grow with each one ever opened.
  std::erase_if(starts_, [](const auto& entry) { return entry.first.expired(); });
  for (const auto& [known, time] : starts_) {
    if (known.lock() == reader) return time;
  }
  starts_.emplace_back(reader, now);
  return now;
}

Cell::Cell(Lanes initial, std::unique_ptr<Linear> ramp)
    : value_(Bits{normalised(initial)}), ramp_(std::move(ramp)) {}

bool Cell::set(Lanes value) {
  // Checked before normalising, which would turn the NaN into 0 and store it.
  if (std::ranges::any_of(value, [](float lane) { return std::isnan(lane); })) return false;
  value = normalised(value);
  // Swapping and comparing in one step measures each writer against the very value it replaced.
  if (value_.exchange({value}).lanes == value) return false;
  notify();
  return true;
}

Lanes Cell::get() const {
  return value_.load().lanes;
}

double Bound::attach(const Reader& reader, double now) const {
  return source->ramp() ? source->ramp()->start(reader, now) : now;
}

Bound::Reading Bound::read(const Reader& reader, double now) {
  Lanes value = source->get();
  const double start = attach(reader, now);
  const Linear* ramp = source->ramp();
  // A zero duration counts as finished, which avoids the division. One second into a four-second
  // ramp from 0 to 8, progress is 0.25 and the lane reads 2.
  const double progress =
      ramp && ramp->duration != 0 ? std::max((now - start) / ramp->duration, 0.0) : 1;
  ramping = progress < 1;
  for (std::size_t lane = 0; ramping && lane < value.size(); ++lane) {
    value[lane] =
        normalised(progress * double{value[lane]} + (1 - progress) * double{ramp->from[lane]});
  }
  // `last` is empty at first, so the first reading counts as changed.
  const bool changed = std::exchange(last, value) != value;
  return {changed, value, ramping};
}

struct LiveText::Shared : Source {
  std::mutex mutex;
  std::shared_ptr<const std::string> text;
  /// Changed under the mutex, and read without it to skip the lock.
  std::atomic<std::uint64_t> version = 0;
};

LiveText::LiveText(std::string text) : shared_(std::make_shared<Shared>()) {
  shared_->text = std::make_shared<const std::string>(std::move(text));
}

void LiveText::set(std::string text) const {
  {
    const std::lock_guard lock(shared_->mutex);
    if (*shared_->text == text) return;
    shared_->text = std::make_shared<const std::string>(std::move(text));
    ++shared_->version;
  }
  // Called once the lock is released, so a listener may read the text at once.
  shared_->notify();
}

std::shared_ptr<const std::string> LiveText::read(std::optional<std::uint64_t>& seen) const {
  if (seen == shared_->version.load()) return nullptr;
  const std::lock_guard lock(shared_->mutex);
  // Loaded again under the lock, so the remembered version belongs to the text returned even if a
  // writer came in between.
  seen = shared_->version.load();
  return shared_->text;
}

std::shared_ptr<Source> LiveText::source() const {
  return shared_;
}

}  // namespace weft::live
