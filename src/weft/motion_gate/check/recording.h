#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/runtime/host/reasons.h"
#include "weft/runtime/inspect/element_info.h"
#include "weft/runtime/inspect/probe.h"

namespace weft::motion_gate::check {

namespace raster {
struct Grid;
}

/// A sampled frame's index, counting from 0.
using Frame = std::size_t;

/// The commit reasons by which a frame's own changes run the view again: a state that the poll
/// or an input changed, or a layout or a layout read that moved.
inline constexpr runtime::CommitWhy kViewRunning = runtime::CommitWhy{}
                                                       .add(runtime::CommitReason::Poll)
                                                       .add(runtime::CommitReason::Input)
                                                       .add(runtime::CommitReason::Layout)
                                                       .add(runtime::CommitReason::Read);

/// Bits of `Snap::flags`.
namespace flag {
inline constexpr std::uint8_t leaving = 1, scrolled = 2, carried = 4, declared = 8, exempt = 16,
                              text = 32, shows = 128;
}

/// One element in one frame, as it was presented.
struct Snap {
  Rect rect;
  /// The part of `rect` inside its clips.
  Rect shown;
  /// What the scroll viewports around it have moved it by.
  Vec2 scroll;
  float opacity = 1;
  float scale = 1;
  /// Of its loop, NaN without one.
  float phase = std::numeric_limits<float>::quiet_NaN();
  std::uint8_t flags = 0;

  bool has(std::uint8_t bits) const { return (flags & bits) != 0; }
};

/// One element key over the run.
struct Track {
  std::optional<std::size_t> parent;
  std::string key;
  /// Frames ascending.
  std::vector<std::pair<Frame, Snap>> snaps;
  /// The words of an element that takes no focus, each time they changed.
  std::vector<std::pair<Frame, std::string>> words;
  /// The text of a field, each time it changed.
  std::vector<std::pair<Frame, std::string>> values;
  /// Beside `snaps`, when the run sampled paint.
  std::vector<std::optional<runtime::Paint>> paints;
  std::optional<std::string> first_text;

  const Snap* at(Frame frame) const;
  /// Of the snap at exactly that frame.
  const runtime::Paint* paint_at(Frame frame) const;
};

struct Input {
  Frame frame = 0;
  std::string name;
};

struct Commits {
  /// Some scroll viewport was in motion.
  bool scrolling = false;
  /// Of the frame's commit reasons, those that ran the view again (`kViewRunning`).
  runtime::CommitWhy reasons;
};

/// Everything the motion lint checks, one sample per frame.
struct Recording {
  Recording(float width, float height, double fps) : width(width), height(height), fps(fps) {}

  /// Where the run's motion ended; no run of this program sets it.
  std::optional<Frame> end;
  /// In order of first appearance.
  std::vector<Track> tracks;
  std::vector<Input> inputs;
  /// Frames at which the view loaded; no run of this program sets them.
  std::vector<Frame> loads;
  /// Whether the frame step asked for another frame.
  std::vector<bool> awake;
  std::vector<Commits> commits;
  std::vector<bool> instants;
  std::vector<std::shared_ptr<const raster::Grid>> grids;
  std::vector<std::optional<Rect>> tooltips;
  std::unordered_map<std::string, std::size_t> index;
  float width = 0;
  float height = 0;
  double fps = 60;
  std::size_t frames = 0;
  /// Nothing at or before it is judged.
  Frame settle = 0;
  /// Changes of digits alone count as changes of words.
  bool raw_text = false;

  void input(std::string name) { inputs.push_back({frames, std::move(name)}); }
  void add_commits(bool scrolling, runtime::CommitWhy reasons);
  /// Lands at the index of the frame that was sampled last.
  void add_grid(std::shared_ptr<const raster::Grid> grid);
  /// Records one frame of elements, and their paint when `paints` is given.
  void sample_with(std::span<const runtime::ElementInfo> elements, const runtime::Paints* paints);
  /// The track of a key, appended when new.
  std::size_t track_of(const std::string& key, std::optional<std::size_t> parent);
};

/// One problem found.
struct Finding {
  std::string element;
  std::string message;
  std::string_view rule;
  Frame frame = 0;

  /// As the report prints it.
  std::string text() const;
  bool operator==(const Finding&) const = default;
};

struct Rule {
  std::string_view name;
  std::string_view description;
  float threshold;
};

// clang-format off
inline constexpr std::array<Rule, 27> RULES{{
  {"pop-in", "mounts at or above this opacity, at full size, with no fade, growth or scale (and no ancestor transitioning)", 0.5f},
  {"pop-out", "unmounts at or above this opacity: it vanished instead of leaving", 0.5f},
  {"cut-exit", "unmounts above this opacity, below pop-out's: a fade cut short", 0.05f},
  {"jump", "an edge moves at least this many pt in one frame between still frames, where it shows (its visible part, or what it holds that shows, moves with it, or it brings what it holds into view with no input)", 2},
  {"offset-jump", "a jump of a scroll's content: every row in it moved by the same delta in one frame", 2},
  {"appear-then-jump", "mounts, then moves at least this many pt on its next frame", 2},
  {"jerk", "a moving edge's per-frame step changes by more than this many pt from one frame to the next", 10},
  {"stop-start", "a travelling edge rests (under 0.5 s) and sets off again the same way this many times in 2 s, with no input but data arriving: it moves in kicks, not one glide", 3},
  {"reversal", "a travelling edge heads this many pt the wrong way and turns back, with no input mid-flight (one monotonic path)", 1},
  {"overshoot", "passes where it comes to rest by this many pt (bounce 0)", 1},
  {"jiggle", "an edge reverses twice or more within one motion, over at least this many pt", 1},
  {"text-swap", "a text element's words change in one frame at or above this opacity, with no roll or crossfade (streaming text excepted)", 0.5f},
  {"fade-snap", "a mounted element's opacity steps by at least this in one frame: it blinks on or off instead of fading", 0.5f},
  {"flicker", "opacity dips by at least this much and comes back within 0.3 s, or an element vanishes and comes back at its place", 0.3f},
  {"faint", "geometry checks skip frames fainter than this opacity: a row fading out can't be seen to lurch", 0.25f},
  {"load-motion", "a row that loaded with the view moves or fades by more than this after its first frame (no animation on load)", 1},
  {"never-settles", "still changing by more than this in the last half second of the run, long after the last input (loops excepted)", 0.05f},
  {"loop-jump", "a loop's phase steps this many periods off its usual step in one frame: it restarted or skipped (a remount, or a new loop where one was running)", 0.03f},
  {"wakes-after-end", "still asking for frames this many seconds after the cell's motion ended (a run that finished)", 1},
  {"lands-unseen", "travels at least this many pt in plain view, then its clip cuts it from view in one frame where it rests: it flew somewhere you can't see", 40},
  {"remount", "words start leaving while the same words mount elsewhere within this many frames: one thing fades out at its old place as its copy fades in (its row lost its key)", 2},
  {"unpinned", "a scroll pinned to its end has its content's bottom this many pt below the viewport with no input since: it stopped following", 2},
  {"scroll-commit", "the app ran its view (its `poll`, a handler or a layout read) on 6 or more of a scroll's frames and at least this share of them: a scroll needs no commit, so each one is a frame's whole view rebuilt mid-gesture", 0.25f},
  {"snap", "a painted property steps by at least this in one frame between frames that hold still, with no input, `Tx::instant` commit or mark asking for it: a colour by OKLab \u0394E 0.08 (weighted by the area that shows and its opacity), a corner by 3 pt, a blur by 2 pt, a border by 1 pt, a new image, or two surfaces trading places (z-order). `(pixels)`: a region of the composited window, where no element changed", 1},
  {"flash", "a painted property (or a region of the window) steps out by at least this and comes at least halfway back within 0.4 s, or drifts out and snaps back: a surface that drops out for a frame, or blinks before what replaces it fades in", 0.5f},
  {"changes-twice", "a painted property (or region) changes, rests from 2 frames to this many seconds, then carries on the same way with no input between: one change landed as two", 0.25f},
  {"twice", "two siblings share one key (Weft's `#dup`), so one thing shows twice, as an optimistic copy beside the server's", 0},
}};
// clang-format on

/// A rule's threshold; infinity for a name that is not in the table.
float rule(std::string_view name);

/// An element's key path as findings name it: from the second-to-last named segment on.
std::string shorten(std::string_view path);

/// Every run of digits as one "#", so that a ticking counter reads the same.
std::string ticks(std::string_view text);

/// Whole frames in `seconds`, truncated.
inline std::size_t frames_in(double fps, double seconds) {
  return static_cast<std::size_t>(std::max(fps * seconds, 0.0));
}
/// Whole frames in `seconds`, to the nearest.
inline std::size_t frames_near(double fps, double seconds) {
  return static_cast<std::size_t>(std::max(std::round(fps * seconds), 0.0));
}

/// The parts of a key path or a variable, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator);
/// The area two rectangles share.
float overlap(const Rect& a, const Rect& b);

/// Its `shown` rectangle inside the window.
Rect on_screen(const Recording& recording, const Snap& snap);
/// It shows at least a square point of the window.
bool shows(const Recording& recording, const Snap& snap);
/// The track itself, then its ancestors.
std::vector<std::size_t> chain(const Recording& recording, std::size_t track);
bool is_ancestor(const Recording& recording, std::size_t ancestor, std::size_t of);
/// Some input arrived in [first, last].
bool input_within(const Recording& recording, Frame first, Frame last);
/// The tracks of `set` none of whose ancestors is in it, in the order given.
std::vector<std::size_t> topmost(const Recording& recording, const std::vector<std::size_t>& set);

}  // namespace weft::motion_gate::check
