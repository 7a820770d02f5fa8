#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace weft {

/// Which font family a text asks for. The text system resolves it to actual fonts.
struct Family {
  enum class Kind : std::uint8_t { Sans, Mono, Named, SystemMono };

  Kind kind = Kind::Sans;
  /// Set only for `Named`.
  std::string name{};

  static Family sans() { return {}; }
  static Family mono() { return {Kind::Mono}; }
  static Family named(std::string family_name) { return {Kind::Named, std::move(family_name)}; }
  static Family system_mono() { return {Kind::SystemMono}; }

  bool is_monospace() const { return kind == Kind::Mono || kind == Kind::SystemMono; }

  bool operator==(const Family&) const = default;
};

/// What a variable font's optical-size axis is set to.
struct OpticalSize {
  enum class Mode : std::uint8_t { Auto, Off, Explicit };

  Mode mode = Mode::Auto;
  /// In points; read only in `Explicit` mode.
  float value = 0;

  static constexpr OpticalSize off() { return {Mode::Off}; }
  static constexpr OpticalSize of(float points) { return {Mode::Explicit, points}; }

  bool operator==(const OpticalSize&) const = default;
};

/// The base style of a text. Lengths are in points.
struct TextStyle {
  Family family{};
  float size = 13;
  float weight = 400;
  /// 0 or less means automatic.
  float line_height = 0;
  float letter_spacing = 0;
  bool italic = false;
  OpticalSize optical_size{};
  /// A CSS font-feature-settings list, such as "'tnum' 1". "'trak' 0" turns size tracking off.
  std::string features{};
  /// A CSS font-variation-settings list.
  std::string variations{};

  float resolved_line_height() const { return line_height > 0 ? line_height : 1.25f * size; }

  bool operator==(const TextStyle&) const = default;
};

}  // namespace weft
