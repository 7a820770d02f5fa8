/*
 * Checks the spring ids that a display list can carry beside its instances, and what a renderer
 * does with them. The ids are a parallel array, filled by the first frame after KeepSpringIds is
 * posted and emptied again when it is switched off. The tests compare that array with the
 * instances, follow it through a cached layer, and finally draw with tracks against a plain
 * reference window.
 */
#include <algorithm>
#include <map>
#include <vector>

#include "weft/render/spring_tracks.h"
#include "weft/runtime/paint/screen.h"

namespace weft::runtime::test {
namespace {

using render::SpringNode;
using render::SpringTrack;

const std::vector<std::uint32_t>& spring_ids(Window& window) {
  return window.part<display::DisplayList>().spring_ids;
}

/// Rows of ten points, each drawn by an element with its own spring id, or its parent's.
El tracked_rows() {
  return page(
             // A group layer around two boxes, one of which names another track.
             el::column(block(40, 10, kRed).key("inherits"), block(40, 10, kBlue).spring_id(2))
                 .spring_id(1)
                 .opacity(0.5f),
             block(40, 10, kGreen),
             // A layer around one box is folded into it.
             el::row(block(40, 10, kRed)).spring_id(4).opacity(0.5f),
             // A layer that draws nothing is taken out again.
             el::row(el::row().size(40, 10)).spring_id(3).opacity(0.5f), block(40, 10, kBlue),
             el::text("Go").color(kBlack).spring_id(5))
      .no_motion();
}

TEST(SpringIds, EveryInstanceCarriesTheIdOfTheElementThatDrewIt) {
  Still window(tracked_rows);
  EXPECT_TRUE(spring_ids(window).empty());

  window.runtime.post(host_command::KeepSpringIds{true});
  window.frame();
  const std::vector<Instance>& list = instances(window);
  const std::vector<std::uint32_t>& ids = spring_ids(window);
  ASSERT_EQ(ids.size(), list.size());
  // Three groups ask for opacity, but one is folded into its box and one is empty, so a single
  // layer is left.
  EXPECT_EQ(instances_of(window, Kind::LayerBegin).size(), 1U);
  // Keyed by the top of each row, ten points apart, with 0 for no id. Nothing is drawn in the row
  // at 40, so a box there would make at() throw. The page's own fill is told apart by being wider
  // than 40.
  const std::map<float, std::uint32_t> box_rows{{0, 1}, {10, 2}, {20, 0}, {30, 4}, {50, 0}};
  std::size_t glyphs = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Instance& instance = list[i];
    switch (instance.kind()) {
      case Kind::Box:
        EXPECT_EQ(ids[i], instance.rect.width > 40 ? 0 : box_rows.at(instance.rect.y)) << i;
        break;
      case Kind::LayerBegin:
      case Kind::LayerEnd: EXPECT_EQ(ids[i], 1U) << i; break;
      case Kind::Glyph:
        ++glyphs;
        EXPECT_EQ(ids[i], 5U) << i;
        break;
      default: ADD_FAILURE() << "unexpected record " << i;
    }
  }
  EXPECT_EQ(glyphs, 2U);
  // Looks the record up afresh on each call, because it is asked again after the ids are switched
  // off.
  const auto inherited = [&] {
    return window.part<PaintRecords>().inherited.at(window.index("inherits")).spring_id;
  };
  EXPECT_EQ(inherited(), 1U);

  window.runtime.post(host_command::KeepSpringIds{false});
  window.frame();
  EXPECT_TRUE(spring_ids(window).empty());
  EXPECT_EQ(inherited(), 0U);
}

TEST(SpringIds, AResidentCachedLayerKeepsItsIdOnBothMarkers) {
  // A commit elsewhere has the layer drawn again, and its contents are cut once found resident.
  Harness<int> window(
      [](const int& commits) {
        return page(el::column(block(40, 10, kRed).spring_id(8), el::text("Cached").color(kBlack))
                        .spring_id(7)
                        .cache_layer(),
                    block(40, 10, commits > 0 ? kBlue : kGreen))
            .no_motion();
      },
      0, window_of({400, 300}));
  window.runtime.post(host_command::KeepSpringIds{true});
  window.frame();
  ASSERT_GT(instances(window).size(), 5U);
  // This draw is what makes the layer resident; without it the next list would still hold the
  // layer's contents.
  Screen(window).draw();

  window.update([](int& commits) { ++commits; });
  // The page's fill, the layer's two markers and the changed block, in that order.
  ASSERT_EQ(instances(window).size(), 4U);
  EXPECT_EQ(spring_ids(window), (std::vector<std::uint32_t>{0, 7, 7, 0}));
}

TEST(SpringIds, ARendererWithSpringTracksMovesAndFadesWhatTheElementsDrew) {
  Still window([] {
    return page(el::column(block(20, 20, kRed), block(20, 20, kBlue)).spring_id(1).absolute(10, 10),
                block(20, 20, kGreen).spring_id(2).absolute(10, 60),
                block(20, 20, kBlack).absolute(60, 60))
        .no_motion();
  });
  window.runtime.post(host_command::KeepSpringIds{true});
  window.frame();
  // The spring id is the index: entry 0 serves what has no id, entry 1 moves its boxes by 30 and
  // 5, from 10, 10 to the reference's 40, 15, and entry 2 halves the opacity.
  const std::vector<SpringNode> springs{
      {},
      {.x = SpringTrack::resting_at(30), .y = SpringTrack::resting_at(5)},
      {.opacity = SpringTrack::resting_at(0.5f)}};
  Screen moved(window, springs);

  Still reference([] {
    return page(el::column(block(20, 20, kRed), block(20, 20, kBlue)).absolute(40, 15),
                block(20, 20, kGreen).opacity(0.5f).absolute(10, 60),
                block(20, 20, kBlack).absolute(60, 60))
        .no_motion();
  });
  const Picture drawn = moved.draw();
  // 45, 20 lies inside the moved red box, and 15, 15 where that box stood before the move.
  EXPECT_EQ(drawn.at(45, 20), kShowsRed);
  EXPECT_EQ(drawn.at(15, 15), kShowsWhite);
  EXPECT_LE(drawn.distance(Screen(reference).draw()), 1);
}

}  // namespace
}  // namespace weft::runtime::test
