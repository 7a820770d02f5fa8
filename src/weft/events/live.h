#pragma once

// Values that any thread may change without a new view. Writers never block; a window reads the
// values it shows once per frame. Times are seconds on that window's frame clock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "weft/core/color.h"
#include "weft/core/geometry.h"
#include "weft/core/live_source.h"
#include "weft_motion/spring.h"

namespace weft::live {

/// Every live value travels as four floats; unused ones are 0.
using Lanes = std::array<float, 4>;

/// Identifies a window to a ramp, for as long as the window keeps it alive.
using Reader = std::shared_ptr<const void>;

/// Eases each reader into a value, starting when that reader first looks at it.
class Linear {
 public:
  Linear(Lanes from_value, double seconds) : from(from_value), duration(seconds) {}

  double start(const Reader& reader, double now);

  const Lanes from;
  const double duration;

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::weak_ptr<const void>, double>> starts_;
};

/// A source together with its value.
class Cell : public Source {
 public:
  explicit Cell(Lanes initial = {}, std::unique_ptr<Linear> ramp = nullptr);

  /// Notifies and answers true when the stored bits changed. A value with a NaN is ignored.
  bool set(Lanes value);
  Lanes get() const;
  Linear* ramp() const { return ramp_.get(); }

 private:
  struct alignas(16) Bits {
    Lanes lanes;
  };

  std::atomic<Bits> value_;
  std::unique_ptr<Linear> ramp_;
};

constexpr Lanes lanes_of(float value) {
  return {value, 0, 0, 0};
}
constexpr Lanes lanes_of(Vec2 value) {
  return {value.x, value.y, 0, 0};
}
constexpr Lanes lanes_of(Color value) {
  return {value.r, value.g, value.b, value.a};
}
constexpr Lanes lanes_of(Rect value) {
  return {value.x, value.y, value.width, value.height};
}

/// The writer's handle to a float, `Vec2`, `Color` or `Rect`. Copies share the value.
template <class T>
class Live {
 public:
  explicit Live(T initial = {}) : cell_(std::make_shared<Cell>(lanes_of(initial))) {}
  /// Readers see the value move from `from` to `to` over `seconds`.
  Live(T from, T to, double seconds)
      : cell_(std::make_shared<Cell>(lanes_of(to),
                                     std::make_unique<Linear>(lanes_of(from), seconds))) {}

  bool set(T value) const { return cell_->set(lanes_of(value)); }
  const std::shared_ptr<Cell>& cell() const { return cell_; }

 private:
  std::shared_ptr<Cell> cell_;
};

enum class Target : std::uint8_t { Opacity, Offset, Scale, Fill, Frame, Blur };

/// Ties one property of an element to a live value.
struct Bound {
  struct Reading {
    bool changed = false;
    Lanes value{};
    bool ramping = false;
  };

  std::shared_ptr<Cell> source{};
  Target target = Target::Opacity;
  /// Animates every change but the first.
  std::optional<weft_motion::Spring> spring{};
  std::optional<Lanes> last{};
  /// Whether the last reading was part of a ramp.
  bool ramping = false;

  /// Starts the source's ramp for this reader and answers when it started; without a ramp, `now`.
  double attach(const Reader& reader, double now) const;
  Reading read(const Reader& reader, double now);

  bool operator==(const Bound&) const = default;
};

/// A text that any thread may replace. Copies share the text.
class LiveText {
 public:
  explicit LiveText(std::string text = {});

  void set(std::string text) const;
  /// The text, unless it is still the version that `seen` remembers; then null.
  std::shared_ptr<const std::string> read(std::optional<std::uint64_t>& seen) const;
  std::shared_ptr<Source> source() const;

  bool operator==(const LiveText&) const = default;

 private:
  struct Shared;

  std::shared_ptr<Shared> shared_;
};

}  // namespace weft::live
