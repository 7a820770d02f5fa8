// Every rule of the motion lint over a synthetic recording that breaks it, and over its twin that
// moves the way the rule wants.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "recordings.h"
#include "weft/motion_gate/check/check.h"

namespace weft::motion_gate::check {
namespace {

using Lines = std::vector<std::string>;

// Formats an expected finding through Finding::text(), the same call the test makes on real
// findings, so the cases do not depend on the report's column layout. The first case spells its
// line out to pin that layout.
std::string line(std::string_view rule, std::string_view element, Frame frame,
                 std::string_view message) {
  return Finding{std::string(element), std::string(message), rule, frame}.text();
}

// The recording is held as a function, so it is built when its own test runs and not while the
// table is initialised. An empty `expected` means that no rule at all may report anything.
struct Case {
  const char* name;
  std::function<Recording()> recording;
  Lines expected;
};

// Turns one snap into the function that Rec::each wants, giving the same snap on every frame. The
// snap is captured by value, so a temporary box may be passed.
constexpr auto always = [](Snap snap) { return [snap](Frame) { return std::optional(snap); }; };

/// One 40×40 element whose x follows `x`, over `frames` frames.
Recording moving_x(std::size_t frames, const std::function<float(Frame)>& x) {
  // Needs at least one frame, since the last one is frames - 1. Recordings run at 60 frames a
  // second: in the creep cases 120 frames are 2 s, and the last 0.5 s starts at frame 90.
  Rec rec(frames);
  rec.each(rec.track("root/card"), 0, frames - 1, [&](Frame f) { return box(x(f), 100); });
  return rec.take();
}

/// Appears at frame 5 with `opacity(f)`, and stays.
Recording mounting(const std::function<float(Frame)>& opacity, float moved = 0) {
  Rec rec(20);
  // Nothing is recorded on frames 0 to 4, so the element appears while the recording is already
  // running. `moved` applies from frame 6: with 3 the element mounts at x 100 and stands at 103
  // one frame later, which is expected as two findings, one for the mount and one for the step.
  rec.each(rec.track("root/card"), 5, 19,
           [&](Frame f) { return box(f == 5 ? 100 : 100 + moved, 100, opacity(f)); });
  return rec.take();
}

/// Present until `last` with `opacity(f)`, then gone.
Recording unmounting(Frame last, const std::function<float(Frame)>& opacity) {
  Rec rec(20);
  // The element is first missing on last + 1, and that is the frame an unmount is reported at.
  // With `last` 7 and opacity 1 - 0.1 * f, the final opacity is 0.30 and the finding is at frame
  // 8. With `last` 19 it stays to the end, so the cases about fading to 0.2 can use this helper
  // without an unmount.
  rec.each(rec.track("root/card"), 0, last, [&](Frame f) { return box(100, 100, opacity(f)); });
  return rec.take();
}

/// A scroll's content with three rows whose y follows `y`.
Recording scrolled_content(const std::function<float(Frame)>& y) {
  Rec rec(20);
  const auto content = rec.track("root/scroll/content");
  rec.each(content, 0, 19, [&](Frame f) {
    Snap snap = box(0, y(f), 1, 200, 1000);
    // The visible part stays the 200×300 viewport while the content's own rect slides under it, as
    // a scroll clips its content.
    snap.shown = {0, 0, 200, 300};
    return snap;
  });
  for (int row = 1; row <= 3; ++row) {
    // The rows are children of the content and take the same step, so a jump is expected as one
    // finding on the content that carries 3 elements, and not as four. With y going from 0 to -30,
    // row 1 goes from 40 to 10.
    rec.each(rec.track(fmt::format("root/scroll/content/#{}", row), content), 0, 19,
             [&](Frame f) { return box(0, y(f) + 40.0f * row, 1, 200, 40); });
  }
  return rec.take();
}

/// Ends at 100 after a glide of 10 pt a frame from frame 4, then follows `tail` from frame 14.
Recording gliding_to_100(std::vector<float> tail) {
  // The glide is at 0 on frame 3, 10 on frame 4 and 100 on frame 13. A tail of {104, 102, 100}
  // passes the rest by 4 pt, 4% of the way, and is back on frame 16. A tail of {100.6, 99.6, 100}
  // turns down and then up again, which makes the two reversals of the jiggle case.
  return moving_x(30, [tail](Frame f) {
    if (f <= 3) return 0.0f;
    if (f <= 13) return 10.0f * static_cast<float>(f - 3);
    // Frames up to 13 have returned already, so this starts at 0 and tail[0] is frame 14. Past the
    // end of the tail the element rests at 100.
    const Frame after = f - 14;
    return after < tail.size() ? tail[after] : 100.0f;
  });
}

/// Four legs of 5 frames at 1 pt a frame, with `rest` still frames between them.
Recording kicking(std::size_t rest) {
  return moving_x(60, [rest](Frame f) {
    const std::size_t period = 5 + rest;
    // Frame 0 is kept apart so that f - 1 cannot go below zero. With `rest` 5 the period is 10:
    // frames 1 to 5 move from 1 to 5, frames 6 to 10 hold 5, and frame 11 is leg 1, step 0, where
    // x sets off again to 6. The restarts are then at frames 11, 21 and 31, and the finding is
    // expected at the first of them.
    const std::size_t leg = f == 0 ? 0 : (f - 1) / period, into = f == 0 ? 0 : (f - 1) % period;
    if (f == 0) return 0.0f;
    // Four legs of 5 pt end at 20, and x stays there for the remaining frames.
    if (leg >= 4) return 20.0f;
    // The min holds x at the end of its leg through the rest that follows it.
    return static_cast<float>(5 * leg + std::min<std::size_t>(into + 1, 5));
  });
}

// The box never moves or fades, so a finding can come from the fill alone. `input` marks the frame
// of a user action: the same one-frame change to black is reported without it and expected to pass
// with it.
Recording painted_fill(const std::function<Color(Frame)>& fill, std::optional<Frame> input = {}) {
  Rec rec(20);
  rec.each(rec.track("root/card"), 0, 19, always(box(100, 100)),
           [&](Frame f) { return filled(fill(f)); });
  if (input) rec.input(*input);
  return rec.take();
}

// The fill stays white and the box still, which leaves the radius as the one thing that changes.
// In the two-step case it is 0 up to frame 1, 1.5 on frames 2 to 4 and 3 from frame 5, and the
// finding spans frames 1 to 5.
Recording radius_steps(const std::function<float(Frame)>& radius) {
  Rec rec(20);
  rec.each(rec.track("root/card"), 0, 19, always(box(100, 100)), [&](Frame f) {
    runtime::Paint paint = filled(color::kWhite);
    paint.radius = radius(f);
    return paint;
  });
  return rec.take();
}

// There are no tracks here, just the window's grids. A 48×24 window in 4 columns and 2 rows gives
// cells of 12×12 pt, numbered row by row: 0 to 3 on top, 4 to 7 below.
Recording pixels(const std::function<float(Frame, std::size_t)>& lightness,
                 std::optional<Frame> input = {}) {
  Rec rec(20, 48, 24);
  rec.grids(4, 2, lightness);
  if (input) rec.input(*input);
  return rec.take();
}

// An opaque grey of the given OKLab lightness, its two colour axes at zero. It serves both the
// recorded fills and the hex values in expected messages.
Color grey(float lightness) {
  return color::oklab_to_linear({lightness, 0, 0, 1});
}

Recording looping(float skip) {
  Rec rec(60);
  rec.each(rec.track("root/spinner"), 0, 59, [&](Frame f) {
    Snap snap = box(10, 10);
    // The phase grows by 0.1 a frame and wraps at 1, so a plain loop drops from 0.9 to 0 every 10
    // frames and that wrap must not be reported. With `skip` 0.5, frame 29 is at 0.9 and frame 30
    // at 0.5, which is a forward step of 0.6 across the wrap.
    snap.phase = std::fmod(0.1f * f + (f >= 30 ? skip : 0), 1.0f);
    return snap;
  });
  return rec.take();
}

// One title fades out while another, under a different key and 50 pt lower, fades in. Both fades
// are gradual, so no other rule has cause to report, and whether `copy_words` equals "Milk"
// decides the result.
Recording remounting(const char* copy_words) {
  Rec rec(30);
  const auto leaving = rec.track("root/list/#1/title");
  rec.each(leaving, 0, 20, [](Frame f) {
    // Opacity is still 1 on frame 10, where the leaving flag is first set, and reaches 0 on frame
    // 20. The finding is expected at frame 10, although the copy mounts on frame 11.
    Snap snap = box(10, 10, f < 10 ? 1 : 1 - 0.1f * (f - 10));
    if (f >= 10) snap.flags |= flag::leaving;
    return snap;
  });
  rec.words(leaving, 0, "Milk");
  const auto copy = rec.track("root/list/#7/title");
  // The copy mounts at opacity 0 and is full on frame 21, so its arrival is no pop-in.
  rec.each(copy, 11, 29, [](Frame f) { return box(10, 60, std::min(0.1f * (f - 11), 1.0f)); });
  rec.words(copy, 11, copy_words);
  return rec.take();
}

// The content grows from 1000 to 1010 pt at frame 10 inside a viewport 300 pt high, and `follows`
// says whether the scroll keeps the content's end in view.
Recording pinned_scroll(bool follows) {
  Rec rec(20);
  const auto scroll = rec.track("root/scroll");
  rec.each(scroll, 0, 19, always(box(0, 0, 1, 200, 300)));
  rec.each(rec.track("root/scroll/content", scroll), 0, 19, [follows](Frame f) {
    const float height = f < 10 ? 1000 : 1010;
    // Both variants start at 300 - 1000 = -700, with the end exactly at the viewport's lower edge.
    // From frame 10 a following scroll stands at -710 and keeps it there. One that stays at -700
    // has its end at 310, which is 10 pt below. The 10 pt step of the following scroll must not
    // count as a jump.
    Snap snap = box(0, follows ? 300 - height : -700, 1, 200, height);
    snap.shown = {0, 0, 200, 300};
    return snap;
  });
  return rec.take();
}

// Frames 10 to 29 are the 20 frames of one scroll, and the first `ran` of them also carry a reason
// for running the view. The two cases sit on either side of the limit: 6 of 20 is reported and 5
// of 20, exactly a quarter, is not. `ran` must stay within 20 to lie inside the scroll.
Recording scrolling_commits(std::size_t ran) {
  Rec rec(40);
  for (Frame f = 10; f < 30; ++f) rec->commits[f].scrolling = true;
  for (Frame f = 10; f < 10 + ran; ++f) rec->commits[f].reasons.add(runtime::CommitReason::Poll);
  return rec.take();
}

Recording landing(bool hidden) {
  Rec rec(30);
  rec.each(rec.track("root/card"), 0, 29, [hidden](Frame f) {
    // The card sets off after frame 3 and reaches 100 on frame 13, so it has come to rest, in
    // view, before the clip closes.
    const float x = f <= 3 ? 0 : std::min(10.0f * (f - 3), 100.0f);
    Snap snap = box(x, 100);
    // The shown part shrinks to nothing while the rect stays in place, which means the clip hides
    // the card and not an unmount or a move. The finding is at frame 15, the first hidden one.
    if (hidden && f >= 15) snap.shown = {x, 100, 0, 0};
    return snap;
  });
  return rec.take();
}

// Two cards overlap between (50,50) and (100,100), which makes their paint order visible. Without
// `back` the swap lasts to the end and is expected as a snap; with `back` 10 it covers frames 5 to
// 9 and is expected as a flash.
Recording swapping(std::optional<Frame> back) {
  Rec rec(20);
  const auto z = [&](Frame f, std::uint32_t before, std::uint32_t swapped) {
    const bool is_swapped = f >= 5 && (!back || f < *back);
    runtime::Paint paint = filled(color::kWhite);
    paint.z = is_swapped ? swapped : before;
    return paint;
  };
  // Card a rises from z 1 to 3 and so passes card b, which is at 2 throughout. The finding names
  // a, the card that now paints on top.
  rec.each(rec.track("root/a"), 0, 19, always(box(0, 0, 1, 100, 100)),
           [&](Frame f) { return z(f, 1, 3); });
  rec.each(rec.track("root/b"), 0, 19, always(box(50, 50, 1, 100, 100)),
           [&](Frame f) { return z(f, 2, 2); });
  return rec.take();
}

// The load is fixed at frame 10 and the mount varies around the grace it gives: a full-opacity
// mount on frame 12 is excused, and one on frame 13 is a pop-in.
Recording loaded_mount(Frame mount) {
  Rec rec(30);
  rec.each(rec.track("root/card"), mount, 29, always(box(100, 100)));
  rec->loads = {10};
  return rec.take();
}

// The whole list of findings must match, in order, so a case written for one rule also shows that
// the others stay silent on that motion. When a motion helper changes, check each case that uses
// it. Names must stay distinct after every character that is not a letter or digit has become an
// underscore, because they turn into test names.
const Case kCases[] = {
    {"a jump between still frames, as the report prints it",
     [] {
       Rec rec(20);
       // The report shortens a longer key: "root/list/card" is expected as "list/card", while
       // "root/card" in later cases keeps its root.
       rec.each(rec.track("root/list/card"), 0, 19,
                [](Frame f) { return box(100, f < 4 ? 100 : 130); });
       return rec.take();
     },
     {"jump             list/card                                    @4    y 100.0 \u2192 130.0 "
      "(+30.0 pt) in one frame"}},
    {"the same 30 pt over 10 frames",
     [] {
       Rec rec(20);
       rec.each(rec.track("root/list/card"), 0, 19, [](Frame f) {
         // Clamping before the subtraction keeps the difference from going below zero. Frame 3
         // gives 100 and frame 13 gives 130, the same 30 pt in steps of 3.
         return box(100, 100 + 3.0f * static_cast<float>(std::clamp<Frame>(f, 3, 13) - 3));
       });
       return rec.take();
     },
     {}},
    {"a mount at full opacity",
     [] { return mounting([](Frame) { return 1.0f; }); },
     {line("pop-in", "root/card", 5,
           "mounted at opacity 1.00, 40\u00d740 at (100,100) with no transition")}},
    {"a mount that fades in", [] { return mounting([](Frame f) { return 0.1f * (f - 5); }); }, {}},
    {"a mount at opacity 0.4", [] { return mounting([](Frame) { return 0.4f; }); }, {}},
    {"a mount that moves on its next frame",
     [] { return mounting([](Frame) { return 1.0f; }, 3); },
     {line("appear-then-jump", "root/card", 5,
           "mounted at opacity 1.00, 40\u00d740 at (100,100) with no transition, then moved 3 pt"),
      line("appear-then-jump", "root/card", 6, "x 100.0 \u2192 103.0 (+3.0 pt) in one frame")}},
    {"a fading mount that holds its place",
     [] { return mounting([](Frame f) { return 0.1f * (f - 5); }, 0); },
     {}},
    {"an unmount at full opacity",
     [] { return unmounting(9, [](Frame) { return 1.0f; }); },
     {line("pop-out", "root/card", 10, "unmounted at opacity 1.00, 40\u00d740 at (100,100)")}},
    {"an unmount after its fade",
     [] { return unmounting(10, [](Frame f) { return std::max(1 - 0.1f * f, 0.0f); }); },
     {}},
    {"an unmount in the middle of its fade",
     [] { return unmounting(7, [](Frame f) { return 1 - 0.1f * f; }); },
     {line("cut-exit", "root/card", 8, "unmounted at opacity 0.30 before its fade reached 0")}},
    {"an unmount at opacity 0.04", [] { return unmounting(7, [](Frame) { return 0.04f; }); }, {}},
    {"a vanish and a return 5 frames later at the same place",
     [] {
       Rec rec(30);
       rec.each(rec.track("root/card"), 0, 29, [](Frame f) {
         // Frames 10 to 14 have no snap. The gap is expected as a flicker and not as a pop-out,
         // since the card returns to its place, while its return at full opacity on frame 15 is
         // still a pop-in.
         return f >= 10 && f < 15 ? std::nullopt : std::optional(box(100, 100));
       });
       return rec.take();
     },
     {line("flicker", "root/card", 10,
           "vanished at opacity 1.00 and came back 5 frames later at the same place"),
      line("pop-in", "root/card", 15,
           "mounted at opacity 1.00, 40\u00d740 at (100,100) with no transition")}},
    {"a scroll's content that jumps",
     [] { return scrolled_content([](Frame f) { return f < 4 ? 0.0f : -30.0f; }); },
     {line("offset-jump", "scroll/content", 4,
           "y 0.0 \u2192 -30.0 (-30.0 pt) in one frame, carrying 3 elements")}},
    {"a scroll's content that glides",
     [] {
       return scrolled_content(
           [](Frame f) { return -3.0f * static_cast<float>(std::clamp<Frame>(f, 3, 13) - 3); });
     },
     {}},
    {"a glide that speeds up at once",
     [] {
       return moving_x(20, [](Frame f) {
         // x moves 1 pt a frame up to frame 5 and 15 pt a frame from there to frame 10. At 60
         // frames a second that is 60 and then 900 pt/s, and frame 6 is the first after the
         // change.
         return f <= 5 ? static_cast<float>(f)
                       : 5 + 15.0f * static_cast<float>(std::min<Frame>(f, 10) - 5);
       });
     },
     {line("jerk", "root/card", 6, "x step +1.0 \u2192 +15.0 pt/frame (60 \u2192 900 pt/s)")}},
    {"a glide that eases in",
     [] {
       // The steps are 1, 5, 9, 13 and then 15 pt, so the glide reaches the same speed as the case
       // above with no gain over 4 pt a frame.
       const float at[] = {0, 1, 6, 15, 28, 43, 58, 73};
       return moving_x(20, [&](Frame f) { return at[std::min<Frame>(f, 7)]; });
     },
     {}},
    {"kicks: three restarts after rests of 5 frames",
     [] { return kicking(5); },
     {line("stop-start", "root/card", 11, "x rests and sets off again 3 times in 2 s")}},
    {"kicks with rests of 2 frames", [] { return kicking(2); }, {}},
    {"kicks interrupted by a click",
     [] {
       auto recording = kicking(5);
       // Frame 20 is the last still frame before the third leg sets off. With a click there, no
       // finding is expected from kicks that are otherwise reported.
       recording.inputs.push_back({20, "click"});
       return recording;
     },
     {}},
    {"kicks while data arrives",
     [] {
       auto recording = kicking(5);
       // The same frame as the click above, but an input named "event:rows" is data arriving and
       // does not excuse the restarts.
       recording.inputs.push_back({20, "event:rows"});
       return recording;
     },
     {line("stop-start", "root/card", 11, "x rests and sets off again 3 times in 2 s")}},
    {"a glide that heads the wrong way first",
     [] {
       // x falls to -2 on frame 5 before it turns, which is the 2 pt in the message. The steps
       // after the turn are 4, 8 and then 10 pt, so the glide gains speed gradually and the
       // reversal is the one finding.
       const float start[] = {0, 0, 0, 0, -1, -2, 2};
       return moving_x(30, [&](Frame f) {
         return f <= 6 ? start[f] : std::min(10.0f * static_cast<float>(f - 6), 100.0f);
       });
     },
     {line("reversal", "root/card", 3,
           "x 0.0 \u2192 100.0 heads 2.0 pt the wrong way first over frames 3\u201316")}},
    {"a glide that passes its rest",
     [] { return gliding_to_100({104, 102, 100}); },
     {line("overshoot", "root/card", 3,
           "x 0.0 \u2192 100.0 passes its rest by 4.0 pt (4%) over frames 3\u201316")}},
    {"a glide that passes its rest by half a point", [] { return gliding_to_100({100.5f}); }, {}},
    {"a glide that wobbles at its end",
     [] { return gliding_to_100({100.6f, 99.6f, 100}); },
     {line("jiggle", "root/card", 3,
           "x reverses 2\u00d7 over 100.6 pt (0.0 \u2192 100.0) over frames 3\u201316")}},
    {"a glide that stops", [] { return gliding_to_100({}); }, {}},
    {"words that swap in one frame",
     [] {
       Rec rec(20);
       const auto label = rec.track("root/label");
       rec.each(label, 0, 19, always(box(10, 10)));
       rec.words(label, 0, "Alpha").words(label, 5, "Beta");
       return rec.take();
     },
     {line("text-swap", "root/label", 5, "\"Alpha\" \u2192 \"Beta\" in one frame")}},
    {"a counter that ticks, and text that streams",
     [] {
       Rec rec(20);
       const auto label = rec.track("root/label");
       rec.each(label, 0, 19, always(box(10, 10)));
       // Neither change counts as a swap: the first differs in its number alone, and the second
       // keeps the old words and adds to them.
       rec.words(label, 0, "3 rows").words(label, 5, "4 rows").words(label, 8, "4 rows and more");
       return rec.take();
     },
     {}},
    {"a counter that ticks, judged as raw text",
     [] {
       Rec rec(20);
       const auto label = rec.track("root/label");
       rec.each(label, 0, 19, always(box(10, 10)));
       rec.words(label, 0, "3 rows").words(label, 5, "4 rows");
       // With raw_text set, the tick from 3 to 4 that passes in the case above is reported.
       rec->raw_text = true;
       return rec.take();
     },
     {line("text-swap", "root/label", 5, "\"3 rows\" \u2192 \"4 rows\" in one frame")}},
    {"opacity that steps to 0.2",
     [] { return unmounting(19, [](Frame f) { return f < 5 ? 1.0f : 0.2f; }); },
     {line("fade-snap", "root/card", 5, "opacity 1.00 \u2192 0.20 in one frame")}},
    {"opacity that fades to 0.2",
     [] { return unmounting(19, [](Frame f) { return std::max(1 - 0.08f * f, 0.2f); }); },
     {}},
    {"a dip to 0.5 and back to 0.95 after 20 steady frames",
     [] { return unmounting(29, [](Frame f) { return f == 20  ? 0.5f
                                                     : f > 20 ? 0.95f
                                                              : 1.0f; }); },
     {line("flicker", "root/card", 19,
           "opacity 1.00 \u2192 0.50 \u2192 0.95 over frames 19\u201321")}},
    {"a dip to 0.75",
     [] { return unmounting(29, [](Frame f) { return f == 20 ? 0.75f : 1.0f; }); },
     {}},
    {"a row that moves after it loaded",
     [] {
       Rec rec(20);
       rec.each(rec.track("root/row"), 5, 19, [](Frame f) {
         // The row holds x 100 on frames 5 and 6 and first moves on frame 7, to 103, which is
         // where the finding is placed.
         return box(100 + 3.0f * static_cast<float>(std::clamp<Frame>(f, 6, 12) - 6), 100);
       });
       // The row mounts at full opacity in the very frame of the load, so the mount itself is
       // excused and the later motion is what gets reported.
       rec->loads = {5};
       return rec.take();
     },
     {line("load-motion", "root/row", 7, "loaded at frame 5, then moved 3.0 pt by frame 7")}},
    {"a row that loaded and stays",
     [] {
       Rec rec(20);
       rec.each(rec.track("root/row"), 5, 19, always(box(100, 100)));
       rec->loads = {5};
       return rec.take();
     },
     {}},
    {"a creep that goes on to the end",
     [] { return moving_x(120, [](Frame f) { return 0.1f * f; }); },
     {line("never-settles", "root/card", 90, "still moving 0.10 pt/frame in the last 0.5 s")}},
    {"a creep that stops",
     [] { return moving_x(120, [](Frame f) { return 0.1f * std::min<Frame>(f, 60); }); },
     {}},
    {"a loop that skips",
     [] { return looping(0.5f); },
     {line("loop-jump", "root/spinner", 30, "phase stepped 0.600 where it steps 0.100 a frame")}},
    {"a loop that runs", [] { return looping(0); }, {}},
    {"frames asked for after the motion ended",
     [] {
       Rec rec(100);
       rec->end = 10;
       // Frame 9 lies before the end and is fine. Frame 80 is 70 frames after it, and 70 / 60
       // gives the 1.17 s in the message.
       rec->awake[9] = rec->awake[80] = true;
       return rec.take();
     },
     {line("wakes-after-end", "frame", 80, "asked for a frame 1.17 s after the motion ended")}},
    {"frames asked for only while it moved",
     [] {
       Rec rec(100);
       rec->end = 10;
       // Frame 69 is 59 frames after the end, about 0.98 s, and is expected to pass.
       rec->awake[9] = rec->awake[69] = true;
       return rec.take();
     },
     {}},
    {"a glide whose clip hides it where it lands",
     [] { return landing(true); },
     {line("lands-unseen", "root/card", 15,
           "travelled in view, then its clip hid it where it rests")}},
    {"a glide that lands in view", [] { return landing(false); }, {}},
    {"words that leave as their copy mounts",
     [] { return remounting("Milk"); },
     {line("remount", "list/#1/title", 10, "\"Milk\" leaves as a copy mounts at list/#7/title")}},
    {"words that leave as other words mount", [] { return remounting("Bread"); }, {}},
    {"a scroll that stops following its end",
     [] { return pinned_scroll(false); },
     {line("unpinned", "scroll/content", 10,
           "its end, pinned at frame 9, is 10.0 pt below the viewport")}},
    {"a scroll that follows its end", [] { return pinned_scroll(true); }, {}},
    {"a scroll that runs the view on 6 of its 20 frames",
     [] { return scrolling_commits(6); },
     {line("scroll-commit", "frame", 10,
           "ran the view on 6 of the 20 frames of a scroll (poll): the debug build's `weft:` "
           "warning names the site")}},
    {"a scroll that runs the view on 5 of its 20 frames", [] { return scrolling_commits(5); }, {}},
    {"a fill that turns black in one frame",
     [] { return painted_fill([](Frame f) { return f < 5 ? color::kWhite : color::kBlack; }); },
     {line("snap", "root/card", 5, "fill #ffffffff \u2192 #000000ff in one frame")}},
    {"a fill that turns black when clicked",
     [] { return painted_fill([](Frame f) { return f < 5 ? color::kWhite : color::kBlack; }, 5); },
     {}},
    {"a fill that blinks black for a frame",
     [] { return painted_fill([](Frame f) { return f == 5 ? color::kBlack : color::kWhite; }); },
     {line("flash", "root/card", 5,
           "fill #ffffffff \u2192 #000000ff \u2192 #ffffffff over frames 4\u20137")}},
    {"a fill that fades to black",
     [] {
       // The lightness falls by 0.04 a frame, from 1 to 0.24 on frame 19, so no single frame holds
       // a large change.
       return painted_fill(
           [](Frame f) { return grey(1 - 0.04f * static_cast<float>(std::min<Frame>(f, 19))); });
     },
     {}},
    {"a corner that rounds in two steps",
     [] { return radius_steps([](Frame f) { return f < 2   ? 0.0f
                                                   : f < 5 ? 1.5f
                                                           : 3.0f; }); },
     {line("changes-twice", "root/card", 5,
           "radius 0.0 \u2192 1.5, rests, then \u2192 3.0 over frames 1\u20135")}},
    {"a corner that rounds in one glide",
     [] {
       // The radius reaches the same 3.0 as the case above, on frame 10, but without a rest on the
       // way.
       return radius_steps(
           [](Frame f) { return 0.3f * static_cast<float>(std::min<Frame>(f, 10)); });
     },
     {}},
    {"two siblings under one key",
     [] {
       Rec rec(10);
       // The "#dup" ending of the key is what marks a second element; the first sibling needs no
       // track of its own here.
       rec.each(rec.track("root/list/row#dup"), 0, 9, always(box(10, 10)));
       return rec.take();
     },
     {line("twice", "list/row#dup", 0, "a second element under its key")}},
    {"one row under its key",
     [] {
       Rec rec(10);
       rec.each(rec.track("root/list/row"), 0, 9, always(box(10, 10)));
       return rec.take();
     },
     {}},
    {"a region of the window that snaps",
     [] {
       // Cells 0 and 1 lie side by side in the top row, hence 24×12 pt at (0,0) in the message.
       return pixels([](Frame f, std::size_t cell) { return cell < 2 && f >= 5 ? 0.0f : 1.0f; });
     },
     {line("snap", "window (pixels)", 5,
           "2 cells (24\u00d712 pt at 0,0) #ffffffff \u2192 #000000ff over frames 4\u20135")}},
    {"a region that snaps under input",
     [] {
       return pixels([](Frame f, std::size_t cell) { return cell < 2 && f >= 5 ? 0.0f : 1.0f; }, 5);
     },
     {}},
    {"a region of the window that blinks",
     [] {
       return pixels([](Frame f, std::size_t cell) {
         // With 4 columns, cell 5 is right below cell 1, so the two join into one region of 12×24
         // pt at (12,0).
         return (cell == 1 || cell == 5) && f == 5 ? 0.0f : 1.0f;
       });
     },
     {line("flash", "window (pixels)", 5,
           "2 cells (12\u00d724 pt at 12,0) #ffffffff \u2192 #000000ff \u2192 #ffffffff over "
           "frames 4\u20137")}},
    {"one cell that blinks",
     [] {
       // The same blink as above in a single cell is too small an area to report.
       return pixels([](Frame f, std::size_t cell) { return cell == 1 && f == 5 ? 0.0f : 1.0f; });
     },
     {}},
    {"a region that changes in two steps",
     [] {
       return pixels([](Frame f, std::size_t cell) {
         // The lightness goes from 0.5 to 0.55 on frame 5 and on to 0.6 on frame 8, two steps the
         // same way with a rest between. The finding is placed at the second.
         return cell < 2 ? (f < 5 ? 0.5f : f < 8 ? 0.55f : 0.6f) : 1.0f;
       });
     },
     {line("changes-twice", "window (pixels)", 8,
           fmt::format("2 cells (24\u00d712 pt at 0,0) {} \u2192 {} \u2192 {} over frames 4\u20138",
                       grey(0.5f).hex(), grey(0.6f).hex(), grey(0.6f).hex()))}},
    {"a region that changes and changes back",
     [] {
       return pixels([](Frame f, std::size_t cell) {
         // The second step leads back to the starting 0.5, so this is not a change made in two
         // parts.
         return cell < 2 ? (f < 5 ? 0.5f : f < 8 ? 0.55f : 0.5f) : 1.0f;
       });
     },
     {}},
    {"two cards that trade places and trade back",
     [] { return swapping(10); },
     {line("flash", "root/a", 5,
           "z-order: paints over root/b in one frame, and back at frame 10")}},
    {"two cards that trade places for good",
     [] { return swapping(std::nullopt); },
     {line("snap", "root/a", 5, "z-order: paints over root/b in one frame")}},
    {"an empty recording", [] { return Rec(0).take(); }, {}},
    {"a mount two frames into a load", [] { return loaded_mount(12); }, {}},
    {"a mount three frames into a load",
     [] { return loaded_mount(13); },
     {line("pop-in", "root/card", 13,
           "mounted at opacity 1.00, 40\u00d740 at (100,100) with no transition")}},
};

class Rules : public testing::TestWithParam<Case> {};

TEST_P(Rules, FindExactlyTheirLines) {
  Lines found;
  // Comparing the findings as text lets a failure print the very lines a user of the report would
  // see.
  for (const Finding& finding : check(GetParam().recording())) found.push_back(finding.text());
  EXPECT_EQ(found, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Recordings, Rules, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* at = info.param.name; *at; ++at) {
                             // GoogleTest takes letters, digits and underscores in a parameter
                             // name. The cast is needed because std::isalnum is undefined for a
                             // negative char.
                             name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace weft::motion_gate::check
