#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <span>

#include "weft/core/color.h"
#include "weft/core/geometry.h"

namespace weft_motion {

using weft::Color;
using weft::Corners;
using weft::Rect;
using weft::Vec2;

inline constexpr std::size_t max_lanes = 16;

/// Specialised for each type that can animate, as a run of floats ("lanes") that all move along
/// the same curve. The choice of lanes decides what lies between two values.
template <class T>
struct Animatable;

template <class T>
concept LaneValue = requires { Animatable<T>::lanes; };

template <LaneValue T>
using Lanes = std::array<float, Animatable<T>::lanes>;

template <LaneValue T>
Lanes<T> write_lanes(const T& value) {
  return Animatable<T>::write(value);
}

/// `lanes` must hold at least the type's lane count.
template <LaneValue T>
T read_lanes(std::span<const float> lanes) {
  return Animatable<T>::read(lanes.first<Animatable<T>::lanes>());
}

template <>
struct Animatable<float> {
  static constexpr std::size_t lanes = 1;
  static std::array<float, 1> write(float value) { return {value}; }
  static float read(std::span<const float, 1> lane) { return lane[0]; }
};

template <>
struct Animatable<Vec2> {
  static constexpr std::size_t lanes = 2;
  static std::array<float, 2> write(Vec2 value) { return {value.x, value.y}; }
  static Vec2 read(std::span<const float, 2> lane) { return {lane[0], lane[1]}; }
};

/// Left, top, right and bottom, so that each edge can follow a motion of its own.
template <>
struct Animatable<Rect> {
  static constexpr std::size_t lanes = 4;
  static std::array<float, 4> write(const Rect& value) {
    return {value.x, value.y, value.right(), value.bottom()};
  }
  static Rect read(std::span<const float, 4> edge) {
    return Rect::from_edges(edge[0], edge[1], edge[2], edge[3]);
  }
};

template <>
struct Animatable<Corners> {
  static constexpr std::size_t lanes = 4;
  static std::array<float, 4> write(const Corners& value) {
    return {value.top_left, value.top_right, value.bottom_right, value.bottom_left};
  }
  static Corners read(std::span<const float, 4> lane) {
    return {lane[0], lane[1], lane[2], lane[3]};
  }
};

namespace value {

/// The engine's own colour: sRGB-encoded channels, nominally 0..1, with straight alpha; unlike
/// `weft::Color`, whose channels are linear light. It moves in the same lanes.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  /// Of the channels alone, decoded unclamped.
  weft::Oklab to_oklab() const;
  void write_lanes(std::span<float, 4> lanes) const;
  /// Clamps each channel in linear light before encoding it, and alpha to at most 1.
  static Color read_lanes(std::span<const float, 4> lanes);

  bool operator==(const Color&) const = default;
};

}  // namespace value

/// OKLab multiplied by alpha, then alpha: a fade from transparent keeps the visible end's hue.
template <>
struct Animatable<value::Color> {
  static constexpr std::size_t lanes = 4;
  static std::array<float, 4> write(const value::Color& value) {
    std::array<float, 4> lane;
    value.write_lanes(lane);
    return lane;
  }
  static value::Color read(std::span<const float, 4> lane) {
    return value::Color::read_lanes(lane);
  }
};

/// OKLab multiplied by alpha, then alpha: a fade from transparent keeps the visible end's hue.
template <>
struct Animatable<Color> {
  static constexpr std::size_t lanes = 4;
  static std::array<float, 4> write(const Color& value) {
    std::array<float, 4> lane;
    value.write_lanes(lane);
    return lane;
  }
  static Color read(std::span<const float, 4> lane) { return Color::read_lanes(lane); }
};

}  // namespace weft_motion
