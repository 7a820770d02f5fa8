/*
 * Checks find_damage, which compares the instances a window last showed with the ones painted next
 * and answers with the regions to draw again or with the whole window. Lists built by hand pin the
 * exact regions first, then a grid of small changes checks the limit on their number. The last
 * test goes through the renderer: a Harness paints a Desk, and TwoScreens draws each compared
 * frame whole into one target and by its damage into another that keeps its pixels. The two must
 * match byte for byte, so a region that is too small shows up as a stale pixel.
 */
#include "weft/runtime/paint/damage.h"

#include <string>

#include "weft/display/footprint.h"
#include "weft/display/image_atlas.h"
#include "weft/edit/text_edit.h"
#include "weft/gpu/validated_gpu.h"
#include "weft/render/pixel_bounds.h"
#include "weft/runtime/paint/painter.h"
#include "weft/runtime/paint/screen.h"
#include "weft/runtime/paint/specimen.h"
#include "weft/text/text_system.h"

namespace weft::runtime::test {
namespace {

using display::Bounds;

// Bounds holds left, top, right and bottom edges, where a Rect holds an origin and a size. The
// expected regions below are therefore read as edges.
constexpr Bounds window_bounds{0, 0, 400, 300};

Instance box_at(Rect rect) {
  return Instance::box({.rect = rect, .fill = {1, 0, 0, 1}});
}

display::Premul grey(float level) {
  return {level, level, level, 1};
}

TEST(Damage, TakesInWhatChangedWhereItWasAndWhereItIs) {
  const Instance a = box_at({10, 10, 20, 20});
  const Instance b = box_at({200, 100, 30, 10});
  // Its footprint is {59, 9, 81, 31} and that of a is {9, 9, 31, 31}. The expected region is the
  // union of the two, {9, 9, 81, 31}, gap included.
  const Instance moved = box_at({60, 10, 20, 20});
  const Instance recoloured = Instance::box({.rect = {200, 100, 30, 10}, .fill = grey(0.5f)});
  // The expected region reaches 16 pixels past the rect on each side, from 100 to 84 and from 140
  // to 156: three times the last argument, 5, and the one pixel that plain boxes get too.
  const Instance shadow = Instance::shadow({{100, 100, 40, 40}, 4, {0, 0, 0, 0.5f}, 5});
  // The clip lies inside the box, so the damage is the clip itself, without the pixel of margin
  // that an unclipped box gets.
  const Instance clipped = box_at({300, 0, 100, 100}).clipped({{320, 20, 340, 40}});
  // A change inside spreads by three times the blur and one pixel, 13 in all. Widening the inner
  // box from 10 to 12 damages {159, 159, 173, 171} unblurred, which becomes {146, 146, 186, 184}.
  const Instance begin_blur =
      Instance::begin_layer({150, 150, 50, 50}, display::unbounded, {.blur = 4});
  // Instances inside a turned layer have rects from before the turn, so their own bounds don't
  // tell where they land on screen. A change of one pixel within is expected to damage the layer's
  // whole footprint.
  const Instance begin_turned =
      Instance::begin_layer({250, 150, 50, 50}, display::unbounded, {.opacity = 0.5f})
          .turned(0.5f, {275, 175});
  const Instance end = Instance::layer_end();
  const Instance inner = box_at({160, 160, 10, 10});
  const Instance inner_turned = box_at({260, 160, 10, 10});
  // With a slot in the list, a change elsewhere is expected to damage everything, even though the
  // slot itself is the same in both lists.
  const Instance slot = Instance::effect_slot({.rect = {0, 0, 10, 10}});

  struct Case {
    std::string_view name;
    std::vector<Instance> shown;
    std::vector<Instance> next;
    Damage expected;
  };
  // A plain box damages one pixel more than its rect on each side: a, at 10 to 30, gives 9 to 31.
  // Regions are cut to the window, and they are compared in order, so a case with two regions
  // fixes their order as well.
  const Case cases[] = {
      {"the same list", {a, b}, {a, b}, {}},
      {"a record that moved", {a, b}, {moved, b}, {.regions = {{9, 9, 81, 31}}}},
      {"a record recoloured beside one unchanged",
       {a, b},
       {a, recoloured},
       {.regions = {{199, 99, 231, 111}}}},
      {"one that came at the end", {a}, {a, b}, {.regions = {{199, 99, 231, 111}}}},
      {"one that went from the front", {a, b}, {b}, {.regions = {{9, 9, 31, 31}}}},
      {"apart, they stay apart",
       {a, b},
       {moved, recoloured},
       {.regions = {{9, 9, 81, 31}, {199, 99, 231, 111}}}},
      {"a shadow by its blur", {a}, {a, shadow}, {.regions = {{84, 84, 156, 156}}}},
      {"within its clip", {a}, {a, clipped}, {.regions = {{320, 20, 340, 40}}}},
      {"spread by a blurred layer",
       {begin_blur, inner, end},
       {begin_blur, box_at({160, 160, 12, 10}), end},
       {.regions = {{146, 146, 186, 184}}}},
      {"the whole of a turned layer",
       {begin_turned, inner_turned, end},
       {begin_turned, box_at({261, 160, 10, 10}), end},
       {.regions = {display::footprint(begin_turned).intersection(window_bounds)}}},
      {"a change beside an effect slot", {slot, a}, {slot, moved}, Damage::all()},
      {"most of the window", {a}, {box_at({0, 0, 400, 200})}, Damage::all()},
      {"a record past the window's edge",
       {a},
       {a, box_at({390, 290, 50, 50})},
       {.regions = {{389, 289, 400, 300}}}},
      {"a record that can't be placed", {a}, {a, box_at({0, 0, NAN, 10})}, Damage::all()},
  };
  for (const Case& one : cases) {
    const Damage damage = find_damage(one.shown, one.next, window_bounds);
    EXPECT_EQ(damage.whole, one.expected.whole) << one.name;
    EXPECT_EQ(damage.regions, one.expected.regions) << one.name;
  }
}

// Twelve changes lie 100 pixels apart, in four columns and three rows. Which of them are joined is
// left open; what must hold is the limit on regions and that none of the changes is lost.
TEST(Damage, KeepsToAFewRegions) {
  std::vector<Instance> shown;
  std::vector<Instance> next;
  for (int cell = 0; cell < 12; ++cell) {
    const Rect rect{static_cast<float>(cell % 4) * 100, static_cast<float>(cell / 4) * 100, 4, 4};
    shown.push_back(box_at(rect));
    next.push_back(Instance::box({.rect = rect, .fill = grey(0.2f)}));
  }
  const Damage damage = find_damage(shown, next, window_bounds);
  ASSERT_FALSE(damage.whole);
  EXPECT_LE(damage.regions.size(), Damage::max_regions);
  for (const Instance& changed : next) {
    // The footprint of a box at the window's edge starts at -1, which no region cut to the window
    // could cover, so it is cut in the same way. A region covers it when their intersection is the
    // footprint itself, and one region has to do so alone.
    const Bounds drawn = display::footprint(changed).intersection(window_bounds);
    EXPECT_TRUE(std::ranges::any_of(
        damage.regions, [&](const Bounds& region) { return region.intersection(drawn) == drawn; }))
        << changed.rect.x << ", " << changed.rect.y;
  }
}

/// Draws each frame of a window twice, as a window host would: whole into one target, and into
/// another, which holds the frame before, only where the frame was damaged.
class TwoScreens {
 public:
  explicit TwoScreens(Window& window)
      : window_(window),
        device_(::test::validated_device()),
        size_(pixels(window.part<WindowEnv>())),
        whole_(render::Offscreen::with_format(device_, size_, format).value()),
        parts_(render::Offscreen::with_format(device_, size_, format).value()),
        renderer_(device_, format) {
    renderer_.set_srgb_blend(true);
  }

  /// Whether the frame that the window painted last came out the same both ways.
  testing::AssertionResult same(std::string_view step) {
    // The list must already be painted: this reads what the window holds and runs no frame itself.
    const display::DisplayList& list = window_.part<display::DisplayList>();
    Damage damage = Damage::all();
    const text::Atlas& glyphs = window_.part<text::TextSystem>().atlas();
    // Equal instances can still look different when the glyph atlas has a new epoch or image
    // uploads are pending. Comparing the lists can't show that, so the damage then stays at
    // everything, as it does on the first frame.
    if (drawn_ && glyphs.epoch() == shown_glyph_epoch_ &&
        !window_.part<display::ImageAtlas>().has_pending_uploads()) {
      damage = find_damage(shown_, list.instances, render::bounds_of(size_));
    }
    // Noted before prepare is handed the atlas. Should the epoch move during prepare, the next
    // call sees a difference and draws everything.
    shown_glyph_epoch_ = glyphs.epoch();
    renderer_.prepare(
        {window_.plant<text::TextSystem>().atlas(), window_.plant<display::ImageAtlas>(),
         window_.plant<display::ResidentLayers>()},
        list, size_);
    const auto [r, g, b, a] = window_.part<Painter>().clear_color();
    const gpu::ClearColor clear{r, g, b, a};

    // In parts first, so that what they leave out holds what the whole frame before drew.
    gpu::CommandEncoder encoder = device_.create_command_encoder();
    std::vector<gpu::Region> regions;
    for (const Bounds& part : damage.regions) {
      regions.push_back(render::region_within(render::bounds_of(size_), part));
    }
    // A frame without damage falls through both branches and leaves the target as it was, so the
    // comparison below also checks that nothing needed drawing.
    if (!drawn_ || damage.whole || !renderer_.draws_in_parts()) {
      renderer_.draw(encoder, parts_.texture(), clear);
    } else if (!regions.empty()) {
      renderer_.draw(encoder, parts_.texture(), {.clear = clear, .regions = regions});
      ++drawn_in_parts;
      // Counted in device pixels, and only for frames drawn in parts. Frames drawn whole add
      // nothing to either counter.
      for (const gpu::Region& region : regions) damaged_pixels += region.size.area();
    }
    renderer_.draw(encoder, whole_.texture(), clear);
    renderer_.submit(std::move(encoder));
    drawn_ = true;
    // A copy, as the window paints its next frame into its own list. It is replaced only here, so
    // frames run between two calls add up to one difference.
    shown_ = list.instances;

    const std::vector<uint8_t> whole = whole_.read().value();
    const std::vector<uint8_t> parts = parts_.read().value();
    if (whole == parts) return testing::AssertionSuccess();
    // This needs no bound: both targets have the same size and format, and the buffers are known
    // to differ.
    size_t first = 0;
    while (whole[first] == parts[first]) ++first;
    testing::AssertionResult failure = testing::AssertionFailure();
    // The index counts bytes, four to a pixel. In a frame 700 wide, byte 2808 is pixel 702,
    // reported as column 2 of row 1.
    failure << step << ": the frame drawn in parts differs first at pixel "
            << first / 4 % size_.width << ", " << first / 4 / size_.width << ", drawn in";
    for (const gpu::Region& region : regions) {
      failure << " " << region.size.width << "x" << region.size.height << "+" << region.origin.x
              << "+" << region.origin.y;
    }
    return failure;
  }

  /// Runs frames until the window rests, for a second at most, comparing every `every`th: the
  /// frames between are merged into the next one drawn, as in a window whose canvas was still busy
  /// with the frame before.
  testing::AssertionResult settle(std::string_view step, int every = 1) {
    // The first comparison comes before any frame is run, so it takes in what the caller's update
    // painted. With `every` at 3, frames 0, 3 and 6 are compared, and the call after the loop
    // catches whatever the last ones skipped.
    for (int frame = 0; frame < 60; ++frame) {
      if (frame % every == 0) {
        if (testing::AssertionResult result = same(step); !result) return result;
      }
      if (!window_.frame()) break;
    }
    return same(step);
  }

  int drawn_in_parts = 0;
  uint64_t damaged_pixels = 0;

 private:
  static constexpr gpu::Format format = gpu::Format::Rgba8Unorm;

  static gpu::Extent pixels(const WindowEnv& env) {
    return {static_cast<uint32_t>(env.viewport().width * env.scale()),
            static_cast<uint32_t>(env.viewport().height * env.scale())};
  }

  // Members are initialised in the order declared here. size_ reads the window, both targets need
  // device_ and size_, and the renderer needs device_, so they can't be reordered freely.
  Window& window_;
  gpu::Device device_;
  gpu::Extent size_;
  render::Offscreen whole_;
  render::Offscreen parts_;
  render::Renderer renderer_;
  std::vector<Instance> shown_;
  // Means nothing until drawn_ is set, which is why same() tests drawn_ first.
  uint64_t shown_glyph_epoch_ = 0;
  bool drawn_ = false;
};

struct Desk {
  int seconds = 3;
  float turn = 0.3f;
  float inner_x = 40;
  // Changes only the fill beneath the blur. The blur itself is there either way, so the damage has
  // to come from inside the layer.
  bool blur_sky = false;
  edit::TextEdit note;
};

// The age has a fixed width, so "9s ago" turning into "10s ago" doesn't push its neighbours aside
// and the damage stays at a few glyphs. The keys "age" and "note" are how the test finds the two
// elements.
El desk(const Desk& desk) {
  const Color ink{0.05f, 0.05f, 0.1f, 1};
  return el::column(
             specimen(),
             el::row(el::text(std::to_string(desk.seconds) + "s ago").color(ink).w(80).key("age"),
                     el::row().size(60, 44).radius(10).fill(kBlue).opacity(0.5f).child(
                         block(30, 30, kRed).absolute(desk.inner_x, 20)),
                     el::row().size(60, 44).fill(desk.blur_sky ? kBlue : kGreen).blur(3),
                     el::row().size(60, 44).fill(kGreen).rotate(desk.turn).center().child(
                         el::text("Turn").color(ink)),
                     el::text_input(desk.note, {.line_height = 20})
                         .single_line()
                         .color(ink)
                         .on_edit([](Desk& state) { return &state.note; })
                         .w(160)
                         .padding(6)
                         .border(kBlack)
                         .key("note"))
                 .gap(24)
                 .padding(20))
      .fill(kWhite);
}

TEST(DrawingInParts, ComesOutAsTheWholeFrameDoes) {
  for (const float scale : {1.f, 2.f}) {
    Harness<Desk> window(desk, {}, window_of({700, 560}, scale));
    TwoScreens screens(window);
    ASSERT_TRUE(screens.settle("the first frame"));

    for (int tick = 0; tick < 8; ++tick) {
      window.update([](Desk& state) { state.seconds += 1; });
      ASSERT_TRUE(screens.settle("an age that ticks"));
    }
    const int ticks_in_parts = screens.drawn_in_parts;
    // Exactly one draw in parts for each tick. The counter starts with the screens, so the first
    // frame must have added none, and the second comparison in each settle must have found no
    // damage.
    EXPECT_EQ(ticks_in_parts, 8) << "an age is a few glyphs";
    // Allows each tick a twentieth of the window on average. At scale 1 that is 19,600 of 392,000
    // pixels, or 156,800 over eight ticks.
    EXPECT_LT(screens.damaged_pixels, 700 * 560 * scale * scale / 20 * ticks_in_parts);

    window.update([](Desk& state) { state.inner_x = 10; });
    ASSERT_TRUE(screens.settle("within a translucent layer"));
    window.update([](Desk& state) { state.blur_sky = true; });
    ASSERT_TRUE(screens.settle("within a blurred layer"));
    window.update([](Desk& state) { state.turn = 0.6f; });
    ASSERT_TRUE(screens.settle("a layer that turns"));
    const int in_parts_before = screens.drawn_in_parts;
    // Both a child in the translucent layer and the turned layer change, so that merged frames
    // carry damage from two places at once.
    window.update([](Desk& state) {
      state.inner_x = 30;
      state.turn = 0.9f;
    });
    ASSERT_TRUE(screens.settle("frames merged into every third", 3));
    EXPECT_GT(screens.drawn_in_parts, in_parts_before);

    window.focus("note");
    ASSERT_TRUE(screens.settle("a focused input"));
    for (const std::string_view word : {"select", " *", " from", " orders", " where"}) {
      window.type(word);
      ASSERT_TRUE(screens.settle("typing"));
    }
    window.key(Key::Backspace);
    ASSERT_TRUE(screens.settle("a deletion"));
    window.move_to(window.box("age").center());
    ASSERT_TRUE(screens.settle("the pointer moving in"));
    // Asks for at least 14 draws in parts by the end. Without it the comparisons would also pass
    // if later steps fell back to drawing whole.
    EXPECT_GT(screens.drawn_in_parts, ticks_in_parts + 5);
  }
}

}  // namespace
}  // namespace weft::runtime::test
