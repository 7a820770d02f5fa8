#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/tooling/outcome.h"

namespace weft::tooling {

/// A time in a run: seconds, or a script's mark with an optional offset.
using TimeSpec = std::variant<double, std::string>;

enum class Corner : std::uint8_t { BottomLeft, Bottom, BottomRight, TopLeft, Top, TopRight };
enum class KeysTheme : std::uint8_t { Light, Dark, Auto };

/// The developer options that every application takes; `usage` describes them.
struct Args {
  using Text = std::optional<std::string>;
  struct AutoDuration {};

  /// The words after the program's name. The first parse of the process also keeps what no
  /// option took for `extra_args`.
  static Outcome<Args> parse(std::span<const std::string> words);
  /// The same, keeping nothing.
  static Outcome<Args> parse_split(std::span<const std::string> words);

  bool wants_window() const;
  bool is_dark() const { return theme != "light"; }

  bool help = false;
  /// What no option took, for the application.
  std::vector<std::string> extra;

  // What is shown.
  Text window, scene, theme, script, desktop, variant;
  /// Holds an empty name when no story was named.
  Text playground;
  std::optional<Size> size;
  float scale = 2;

  // When.
  TimeSpec start = 0.0;
  std::optional<TimeSpec> at;
  std::optional<std::uint64_t> frames;
  std::optional<std::variant<double, AutoDuration>> duration;
  double fps = 60;
  std::uint64_t every = 1;

  // What is written.
  Text snap, out, strip, video, tree, live_tree, trace;
  Text crop;                ///< An element's key or path, for the snapshot.
  std::vector<Rect> crops;  ///< Regions in points, for the strip.
  std::uint64_t cols = 10;
  std::optional<Corner> keys;
  KeysTheme keys_theme = KeysTheme::Auto;
  bool whole_window = false, trace_all = false, native = false, chrome = false, pointer = false;
  bool list_scenes = false, list_windows = false, first_pixels = false;
};

extern const char* const usage;

/// What the process's first parse of a command line left to the application, in order. Parses
/// the process's own arguments when nothing was parsed yet. Any thread.
const std::vector<std::string>& extra_args();

}  // namespace weft::tooling
