/*
 * Checks that the pipelines one run drew with can be remembered on disk and made ahead of the next
 * run's first frame. Records are tested as text and as files, and the driver's own pipeline cache
 * as bytes that are accepted only from the same device and driver. The renderer tests then compare
 * pictures and pipeline lists between a stage that makes pipelines as it goes and one that had
 * them warmed, rehearsed, made together or made aside. They keep apart the pipelines that were
 * made and those that were used, as only the latter belong in a record.
 */
#include "weft/render/pipeline_record.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include <vulkan/vulkan.h>

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "base/files.h"
#include "support/environment.h"
#include "weft/render/gpu.h"
#include "weft/render/prewarm.h"
#include "weft/render/shader_variant.h"
#include "weft/render/stage/stage.h"

namespace weft::render {
namespace {

using gpu::Blend;
using gpu::Format;
using testing::ElementsAre;

constexpr std::string_view adapter = "10005:0000 driver 1 cache 00ff";

const PipelineRecord sample{
    .window_format = Format::Bgra8Unorm,
    .keys = {{Program::Quads, Format::Bgra8Unorm, Blend::Over, {5, 0}},
             {Program::Quads, Format::Rgba16Float, Blend::Add, {196629, 7}}},
};

/// Replaces the `line`-th line of the sample's text (from 0).
std::string with_line(size_t line, std::string_view replacement) {
  // The loop steps past one newline for each line skipped, and the replacement stops short of the
  // line's own newline, so the other lines keep their places. The line must exist: a failed search
  // would wrap `begin` around to 0.
  std::string text = sample.text(adapter);
  size_t begin = 0;
  for (size_t skipped = 0; skipped < line; ++skipped) begin = text.find('\n', begin) + 1;
  return text.replace(begin, text.find('\n', begin) - begin, replacement);
}

TEST(PipelineRecord, ReadsBackWhatItWrote) {
  EXPECT_EQ(PipelineRecord::parse(sample.text(adapter), adapter), sample);

  const PipelineKey blur{Program::LayerGaussian, Format::Rgba16Float, Blend::Replace, {3, 1}};
  const PipelineKey late{Program::Quads, Format::Bgra8Unorm, Blend::Over, {1, 0}};
  const PipelineKey made[] = {sample.keys[1], blur, sample.keys[0], late};
  // The blur's key is dropped, since its program is not among those recorded, and the rest do not
  // come back in the order they were made.
  EXPECT_THAT(PipelineRecord::of(Format::Bgra8Unorm, made).keys,
              ElementsAre(late, sample.keys[0], sample.keys[1]));
}

TEST(PipelineRecord, AnyOtherDeviceDriverOrShadersOrDamageReadsAsNone) {
  const std::string text = sample.text(adapter);
  // Each row spoils one thing in a text that otherwise parses: the identity, a heading line, a
  // number out of range, a word missing or added, an unknown program, the final newline.
  // 4294967296 is one more than 32 bits hold, so a reader that let it wrap would take it for 0.
  // Any single fault refuses the whole record, not only its line.
  const std::pair<std::string, std::string_view> refused[] = {
      {text, "10005:0000 driver 2 cache 00ff"},
      {with_line(0, "weft pipelines 2"), adapter},
      {with_line(2, "shaders 0000000000000000"), adapter},
      {with_line(3, "window 8"), adapter},
      {with_line(3, "window"), adapter},
      {with_line(4, "quads 8 1 5 0"), adapter},
      {with_line(4, "quads 4 3 5 0"), adapter},
      {with_line(4, "quads 4 1 5 x"), adapter},
      {with_line(4, "quads 4 1 5 0 9"), adapter},
      {with_line(4, "quads 4 1 4294967296 0"), adapter},
      {with_line(4, "cover 4 1 5 0"), adapter},
      {text.substr(0, text.size() - 1), adapter},
      {text + std::string(70, 'x') + "\n", adapter},
      {"", adapter},
  };
  for (const auto& [damaged, identity] : refused) {
    EXPECT_EQ(PipelineRecord::parse(damaged, identity), std::nullopt) << damaged;
  }

  std::string many = text;
  // With the sample's two keys this makes 65, and the text is refused instead of being cut down to
  // a number that fits.
  for (int key = 0; key < 63; ++key) many += "quads 4 1 5 0\n";
  EXPECT_EQ(PipelineRecord::parse(many, adapter), std::nullopt);
}

TEST(PipelineRecord, LivesPrivatelyInTheProgramsCacheFolder) {
  const test::TempDir home;
  setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
  const std::optional<std::string> path = pipeline_record_path("org/example");
  // As a folder name this would lead out of the cache folder, so there is no path for it; the
  // slash in the name above becomes an underscore instead.
  EXPECT_EQ(pipeline_record_path(".."), std::nullopt);
  // Unset before the first ASSERT, which returns from the test on failure and would leave the
  // variable pointing at a removed folder for later tests.
  unsetenv("XDG_CACHE_HOME");
  ASSERT_EQ(path, home / "org_example/gpu-pipelines");

  EXPECT_EQ(PipelineRecord::read(*path, adapter), std::nullopt);
  ASSERT_TRUE(sample.write(*path, adapter));
  EXPECT_EQ(PipelineRecord::read(*path, adapter), sample);
  // Writing the record also created its folder, which only the owner may enter.
  struct stat folder{};
  ASSERT_EQ(stat((home / "org_example").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700);
}

/// The bytes of a cache whose header `change` has rewritten.
std::vector<std::byte> with_header(std::vector<std::byte> data,
                                   void (*change)(VkPipelineCacheHeaderVersionOne&)) {
  // The header is copied out and back because a byte vector promises no header object to refer to.
  // The data must be at least a header long; the caller asserts that before using this.
  VkPipelineCacheHeaderVersionOne header;
  std::memcpy(&header, data.data(), sizeof header);
  change(header);
  std::memcpy(data.data(), &header, sizeof header);
  return data;
}

TEST(PipelineCache, SeedsOnlyWhatTheSameDeviceAndDriverMade) {
  const Gpu gpu = Gpu::headless().value();
  // Built for its side effect: making its pipeline fills the device's cache, which is read on the
  // next line.
  const Renderer renderer(gpu.device, Format::Bgra8Unorm);
  const std::vector<std::byte> made = gpu.device.pipeline_cache();
  ASSERT_GE(made.size(), sizeof(VkPipelineCacheHeaderVersionOne));
  EXPECT_TRUE(gpu.adapter.made_pipeline_cache(made));

  using Header = VkPipelineCacheHeaderVersionOne;
  // The header is 32 bytes: four words, then a 16-byte UUID. Sixteen bytes therefore end before
  // the UUID, and a header size of 16 claims as much, while 1 << 30 claims more than the data
  // holds. The other rows change one field each and leave the pipeline data after the header as it
  // was.
  const std::vector<std::vector<std::byte>> stale{
      {},
      {made.begin(), made.begin() + 16},
      with_header(made, [](Header& header) { ++header.vendorID; }),
      with_header(made, [](Header& header) { ++header.deviceID; }),
      with_header(made, [](Header& header) { header.pipelineCacheUUID[15] ^= 1; }),
      with_header(
          made,
          [](Header& header) { header.headerVersion = VK_PIPELINE_CACHE_HEADER_VERSION_MAX_ENUM; }),
      with_header(made, [](Header& header) { header.headerSize = 16; }),
      with_header(made, [](Header& header) { header.headerSize = 1 << 30; }),
  };
  for (const std::vector<std::byte>& data : stale) {
    EXPECT_FALSE(gpu.adapter.made_pipeline_cache(data)) << data.size();
    // A device seeded with it opens with an empty cache, and makes its pipelines all the same.
    const gpu::Device device = gpu.adapter.open_device(data).value();
    EXPECT_EQ(Renderer(device, Format::Bgra8Unorm).pipelines().size(), 1);
  }
  // Data from the same device and driver is taken, and what the seeded device gives back is
  // accepted in turn.
  const gpu::Device seeded = gpu.adapter.open_device(made).value();
  EXPECT_EQ(Renderer(seeded, Format::Bgra8Unorm).pipelines().size(), 1);
  EXPECT_TRUE(gpu.adapter.made_pipeline_cache(seeded.pipeline_cache()));
}

TEST(PipelineCache, IsKeptBesideTheRecordAndWrittenOnlyWhenItChanged) {
  const test::TempDir folder;
  const std::string record = folder / "program/gpu-pipelines";
  const std::string kept = record + "-cache";
  EXPECT_TRUE(read_pipeline_cache(record).empty());

  // Nothing to keep makes no file.
  ASSERT_TRUE(write_pipeline_cache(record, {}));
  struct stat file{};
  EXPECT_NE(stat(kept.c_str(), &file), 0);

  // These bytes are no valid cache, yet they are read back as written: the file functions store
  // contents without judging them, which is left to `made_pipeline_cache`.
  const std::vector<std::byte> first(40, std::byte{7});
  ASSERT_TRUE(write_pipeline_cache(record, first));
  EXPECT_EQ(read_pipeline_cache(record), first);
  ASSERT_EQ(stat(kept.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600);

  // The same again leaves the file alone; other contents replace it whole.
  ASSERT_TRUE(write_pipeline_cache(record, first));
  struct stat again{};
  ASSERT_EQ(stat(kept.c_str(), &again), 0);
  // The inode tells whether the file was replaced. It stays the same when equal contents are
  // written, and differs below, where a new file takes the old one's place.
  EXPECT_EQ(again.st_ino, file.st_ino);
  const std::vector<std::byte> second(24, std::byte{9});
  ASSERT_TRUE(write_pipeline_cache(record, second));
  ASSERT_EQ(stat(kept.c_str(), &again), 0);
  EXPECT_NE(again.st_ino, file.st_ino);
  EXPECT_EQ(read_pipeline_cache(record), second);
}

TEST(WarmRenderer, DrawsAtOnceBehindItsRehearsal) {
  Stage stage({8, 8});
  const PipelineKey boxes{Program::Quads,
                          Format::Rgba8Unorm,
                          Blend::Over,
                          {software_costs.variant_with(feature::of(display::Kind::Box))}};
  const PipelineKey layers{Program::Quads,
                           Format::Rgba16Float,
                           Blend::Over,
                           {software_costs.variant_with(feature::boxes_and_text)}};
  const PipelineKey blur{Program::LayerGaussian, Format::Rgba16Float, Blend::Replace, {2, 0}};
  stage.renderer = Renderer(stage.device, Format::Rgba8Unorm, std::array{boxes, layers, blur});
  stage.renderer.set_srgb_blend(true);
  // Three keys were asked for, and the renderer adds the usual pipeline of its own format. The
  // count is the same after the frame, so drawing had to make nothing.
  EXPECT_EQ(stage.renderer.pipelines().size(), 4);

  stage.box({0, 0, 8, 8}, red);
  EXPECT_TRUE(stage.render().shows(3, 3, shows_red));
  EXPECT_EQ(stage.renderer.pipelines().size(), 4);
}

// What a launch's frame made is rehearsed before the frame is submitted, which still draws alike.
TEST(WarmRenderer, RehearsesThePipelinesThatAFrameMade) {
  Stage stage({64, 64});
  stage.box({0, 0, 64, 64}, red);
  const Picture plain = stage.render();
  stage.list.push(display::Instance::shadow({{16, 16, 32, 32}, 4, blue, 6}));
  const Picture expected = stage.render();
  // If the shadow left no mark, the comparison at the end would prove nothing about the pipeline
  // that draws it.
  ASSERT_NE(plain.rgba, expected.rgba);

  Stage fresh({64, 64});
  fresh.list = stage.list;
  fresh.prepare();
  // The count marks where the list ended before the frame. Nothing has been added yet, so there is
  // nothing to rehearse after it.
  const std::size_t before = fresh.renderer.pipelines().size();
  EXPECT_FALSE(fresh.renderer.rehearse_pipelines_after(before));
  gpu::CommandEncoder encoder = fresh.device.create_command_encoder();
  // Recorded without `make_frame_pipelines`, so the draw itself has to make what the shadow needs.
  fresh.renderer.draw(encoder, fresh.target.texture(), {.clear = gpu::ClearColor{}});
  ASSERT_GT(fresh.renderer.pipelines().size(), before);
  // Rehearsed while the frame's encoder is still open; counting from the new end of the list,
  // there is again nothing to do.
  EXPECT_TRUE(fresh.renderer.rehearse_pipelines_after(before));
  EXPECT_FALSE(fresh.renderer.rehearse_pipelines_after(fresh.renderer.pipelines().size()));
  fresh.renderer.submit(std::move(encoder));
  EXPECT_EQ(fresh.target.read().value(), expected.rgba);
}

// A frame's missing pipelines are made together ahead of its record, those of its layers and of
// their pictures too, so that recording it makes none one after another.
TEST(WarmRenderer, MakesAllThatAFrameDrawsWithBeforeRecordingIt) {
  Stage stage({64, 64});
  stage.box({0, 0, 64, 64}, red);
  stage.list.push(display::Instance::shadow({{16, 16, 32, 32}, 4, blue, 6}));
  stage.layer(display::Instance::begin_layer({8, 8, 40, 40}, display::unbounded,
                                             {.opacity = 0.5f, .plus_lighter = true}),
              [&] {
                stage.box({8, 8, 20, 20}, blue);
                stage.list.push(display::Instance::shadow({{10, 10, 20, 20}, 3, red, 4}));
              });
  const Picture expected = stage.render();

  Stage fresh({64, 64});
  fresh.list = stage.list;
  fresh.prepare();
  const std::size_t before = fresh.renderer.pipelines().size();
  fresh.renderer.make_frame_pipelines(fresh.target.texture().format());
  const std::size_t made = fresh.renderer.pipelines().size();
  EXPECT_GE(made, before + 2);
  // A key in the layer format cannot be for the frame's own target, so finding one shows that the
  // look-ahead also went into the layers.
  EXPECT_TRUE(std::ranges::any_of(fresh.renderer.pipelines(), [](const PipelineKey& key) {
    return key.format == layer_format && key.blend == Blend::Add;
  }));
  fresh.submit();
  // Had the look-ahead missed a pipeline, recording would have made it here and raised the count.
  EXPECT_EQ(fresh.renderer.pipelines().size(), made);
  EXPECT_EQ(fresh.target.read().value(), expected.rgba);
  // Compared as sets, because only which pipelines were used matters here, not the order in which
  // the two stages came to them.
  EXPECT_EQ(
      std::set(fresh.renderer.used_pipelines().begin(), fresh.renderer.used_pipelines().end()),
      std::set(stage.renderer.used_pipelines().begin(), stage.renderer.used_pipelines().end()));
}

// Pipelines made aside count as made only once a frame takes them: frames choose as they would
// without, and draw alike.
TEST(WarmRenderer, ChoosesAsBeforeWithPipelinesMadeAside) {
  // Draws a plain frame and then one with a shadow, and returns all that may not differ between
  // two stages. The lists are copied into vectors because the second frame may add to them.
  const auto draw = [](Stage& stage) {
    stage.list = {};
    stage.box({0, 0, 64, 64}, red);
    const Picture plain = stage.render();
    const std::vector<PipelineKey> after_plain(stage.renderer.pipelines().begin(),
                                               stage.renderer.pipelines().end());
    stage.list.push(display::Instance::shadow({{16, 16, 32, 32}, 4, blue, 6}));
    const Picture shadowed = stage.render();
    return std::tuple(plain.rgba, shadowed.rgba, after_plain,
                      std::vector(stage.renderer.used_pipelines().begin(),
                                  stage.renderer.used_pipelines().end()));
  };
  Stage plain({64, 64});
  const auto expected = draw(plain);

  Stage aside({64, 64});
  std::vector<PipelineKey> likely;
  for (const Features variant : {shader_variants.back().features,
                                 software_costs.variant_with(feature::of(display::Kind::Shadow)),
                                 software_costs.variant_with(feature::of(display::Kind::Box))}) {
    likely.push_back({Program::Quads, Format::Rgba8Unorm, Blend::Over, {variant}});
  }
  aside.renderer.make_aside(likely);
  // Only the usual pipeline counts as made, although three more were asked for. If those showed up
  // here, the choice of variants for the next frames could change.
  EXPECT_EQ(aside.renderer.pipelines().size(), 1);
  // Covers both pictures, the pipelines made by the end of the plain frame and those used by the
  // end of both.
  EXPECT_EQ(draw(aside), expected);
}

// A variant taken up for what it saves is made on the side: the frame that takes it up draws with
// a made one that draws its records alike, and the first frame after it is ready draws with it. One
// that no made pipeline can stand in for is made before the frame is recorded.
TEST(WarmRenderer, MakesOnTheSideWhatAFrameCanDoWithout) {
  const auto key_of = [](Features needed) {
    return PipelineKey{
        Program::Quads, Format::Rgba8Unorm, Blend::Over, {software_costs.variant_with(needed)}};
  };
  const PipelineKey usual = key_of(feature::boxes_and_text);
  const PipelineKey boxes = key_of(feature::of(display::Kind::Box));
  const PipelineKey shadows = key_of(feature::of(display::Kind::Shadow));
  const auto has = [](std::span<const PipelineKey> keys, const PipelineKey& key) {
    return std::ranges::count(keys, key) > 0;
  };

  // Boxes that fill the stage save their variant's making within a few frames.
  Stage stage({512, 512});
  stage.box({0, 0, 512, 512}, red);
  stage.list.push(display::Instance::box({{40, 40, 300, 200}, Corners::all(12), blue}));
  const Picture first = stage.render();
  ASSERT_THAT(stage.renderer.used_pipelines(), ElementsAre(usual));
  int frames = 1;
  // Each frame adds to what the boxes' own variant would have saved, until making it pays. Up to
  // then the usual variant draws every frame, and the pictures have to stay equal. The limit of 8
  // turns a variant that is not taken up into a failure instead of an endless loop.
  while (!stage.renderer.making_pipelines()) {
    ASSERT_LT(frames++, 8) << "the boxes' variant was never taken up";
    ASSERT_EQ(stage.render().rgba, first.rgba) << "frame " << frames;
  }
  EXPECT_FALSE(has(stage.renderer.pipelines(), boxes)) << "made by the frame that took it up";
  EXPECT_THAT(stage.renderer.used_pipelines(), ElementsAre(usual));

  // Waiting makes the test independent of how long the compiling takes; after it, the variant is
  // listed as made.
  stage.renderer.await_pipelines();
  EXPECT_FALSE(stage.renderer.making_pipelines());
  EXPECT_TRUE(has(stage.renderer.pipelines(), boxes));
  EXPECT_EQ(stage.render().rgba, first.rgba);
  // The list keeps the usual variant first and gains the boxes' variant with the first frame after
  // the wait.
  EXPECT_THAT(stage.renderer.used_pipelines(), ElementsAre(usual, boxes));

  // Neither made variant draws a shadow.
  stage.list.push(display::Instance::shadow({{200, 200, 100, 100}, 4, black, 10}));
  // Leaving the shadow out would be wrong, not just slow, so its variant is made within this frame
  // and nothing remains in the making afterwards.
  const Picture shadowed = stage.render();
  EXPECT_TRUE(has(stage.renderer.used_pipelines(), shadows));
  EXPECT_FALSE(stage.renderer.making_pipelines());
  // A new stage reaches the same list without the earlier frames' pipelines, so equal pictures
  // show that the choice of variant does not alter the result.
  Stage fresh({512, 512});
  fresh.list = stage.list;
  EXPECT_EQ(fresh.render().rgba, shadowed.rgba);
}

// A record of what was made would carry every warm-up on to the next start, and so for ever.
TEST(WarmRenderer, RemembersOnlyWhatItDrewWith) {
  Stage stage({8, 8});
  const PipelineKey boxes{Program::Quads,
                          Format::Rgba8Unorm,
                          Blend::Over,
                          {software_costs.variant_with(feature::of(display::Kind::Box))}};
  const PipelineKey shadows{Program::Quads,
                            Format::Rgba8Unorm,
                            Blend::Over,
                            {software_costs.variant_with(feature::of(display::Kind::Shadow))}};
  stage.renderer = Renderer(stage.device, Format::Rgba8Unorm, std::array{boxes, shadows});
  // Warmed pipelines do not count as used until a frame draws with them.
  EXPECT_THAT(stage.renderer.used_pipelines(), testing::IsEmpty());

  stage.box({0, 0, 8, 8}, red);
  EXPECT_TRUE(stage.render().shows(3, 3, shows_red));
  EXPECT_THAT(stage.renderer.used_pipelines(), ElementsAre(boxes));
  EXPECT_THAT(PipelineRecord::of(stage.renderer.format(), stage.renderer.used_pipelines()).keys,
              ElementsAre(boxes));
  // The two warmed pipelines and the usual one are made, yet the record above holds just the one
  // that drew.
  EXPECT_EQ(stage.renderer.pipelines().size(), 3);
}

// Without a record, the prewarm makes its pipelines for the format that the first window is likely
// to get, so that the window's first frame finds the usual pipeline and the likely ones made in its
// own format, and makes none for another.
TEST(Prewarm, WithoutARecordMakesForTheWindowsLikelyFormat) {
  for (const Format format : {Format::Bgra8Unorm, Format::Bgra8UnormSrgb}) {
    Prewarm prewarm;
    prewarm.start(std::nullopt, format);
    // Yields both the device and the renderer built on it, so everything below runs on what the
    // prewarm opened.
    std::optional<Prewarmed> prewarmed = prewarm.take();
    ASSERT_TRUE(prewarmed);
    EXPECT_EQ(prewarmed->record, std::nullopt);
    Renderer& renderer = prewarmed->renderer;
    const gpu::DeviceType type = prewarmed->gpu.device.type();
    EXPECT_EQ(renderer.format(), format);
    EXPECT_THAT(renderer.pipelines(),
                testing::ElementsAreArray(usual_pipelines(type, format).keys));

    // A dashed border, which the whole shader alone draws.
    display::DisplayList list;
    list.push(display::Instance::box({.rect = {0, 0, 16, 16}, .fill = white}));
    list.push(display::Instance::dashed_border({.rect = {4, 4, 8, 8}, .width = 1, .dash = 2}));
    text::Atlas glyphs;
    display::ImageAtlas images;
    display::ResidentLayers resident;
    renderer.prepare({glyphs, images, resident}, list, {16, 16});
    renderer.make_frame_pipelines(format);
    const PipelineKey whole{Program::Quads, format, Blend::Over, {shader_variants.back().features}};
    // The whole shader is among the likely pipelines but not among the usual ones checked above.
    // It is listed once the frame needs it, and a count of 1 rules out a second copy.
    EXPECT_EQ(std::ranges::count(likely_pipelines(type, format), whole), 1);
    EXPECT_EQ(std::ranges::count(renderer.pipelines(), whole), 1);
    EXPECT_TRUE(std::ranges::all_of(renderer.pipelines(), [&](const PipelineKey& key) {
      return key.format == format;
    })) << static_cast<int>(format);
  }
}

TEST(PipelineRecord, WarmsTheNextPrewarm) {
  const test::TempDir folder;
  const std::string path = folder / "gpu-pipelines";
  const PipelineRecord wanted{
      .window_format = Format::Rgba8UnormSrgb,
      .keys = {{Program::Quads, Format::Rgba8UnormSrgb, Blend::Over, {1, 0}},
               {Program::Quads, Format::Rgba16Float, Blend::Over, {5, 0}}},
  };
  // The record has to carry the identity of the adapter that the prewarm will open; under any
  // other it would read as none and the test would warm nothing.
  ASSERT_TRUE(wanted.write(path, Gpu::headless().value().adapter.info().identity));

  Prewarm prewarm;
  // No format is passed here: the window format in the record decides what the renderer is built
  // for.
  prewarm.start(path);
  std::optional<Prewarmed> prewarmed = prewarm.take();
  ASSERT_TRUE(prewarmed);
  EXPECT_EQ(prewarmed->record, wanted);
  const Renderer& renderer = prewarmed->renderer;
  EXPECT_EQ(renderer.format(), Format::Rgba8UnormSrgb);
  for (const PipelineKey& key : wanted.keys) {
    EXPECT_EQ(std::ranges::count(renderer.pipelines(), key), 1);
  }
  // The two recorded keys, and the usual pipeline that the renderer makes for its own format.
  EXPECT_EQ(PipelineRecord::of(renderer.format(), renderer.pipelines()).keys.size(), 3);
}

}  // namespace
}  // namespace weft::render
