/*
 * Checks the GPU layer from plain bookkeeping up to work on a device. The range allocator and the
 * adapter choice run without one. The DeviceTest cases record encoders, submit them and compare
 * bytes, with writes passing through one Staging belt and results coming back through a readback
 * buffer that is mapped after a wait. Resource lifetimes are followed through the device's
 * counters and weak pointers. The PresentThread cases hand over lambdas in place of real presents
 * and hold them up with promises, so that what is on its way is decided by the test and not by
 * timing.
 */
#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <numeric>
#include <random>
#include <thread>

#include <gmock/gmock.h>

#include "weft/gpu/pick.h"
#include "weft/gpu/range_allocator.h"
#include "weft/gpu/staging.h"
#include "weft/gpu/validated_gpu.h"
#include "weft/gpu/vulkan/present_thread.h"

namespace weft::gpu {
namespace {

using testing::Each;
using testing::ElementsAre;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t mib = 1 << 20;

// Runs 2000 random steps against a plain map of which units are taken. The generator has a fixed
// seed, so a failure comes back on the next run.
TEST(RangeAllocator, NeverOverlapsAndJoinsWhatIsFreed) {
  constexpr uint64_t capacity = 4096;
  RangeAllocator ranges(capacity);
  std::vector<bool> taken(capacity);
  std::vector<std::pair<uint64_t, uint64_t>> held;
  std::mt19937 random(1);

  for (int round = 0; round < 2000; ++round) {
    const uint64_t size = 1 + random() % 200;
    // The remainder binds tighter than the shift, so this is 1 shifted by 0 to 6: an alignment
    // from 1 to 64.
    const uint64_t alignment = uint64_t{1} << random() % 7;
    if (const auto offset = ranges.allocate(size, alignment)) {
      ASSERT_EQ(*offset % alignment, 0U);
      ASSERT_LE(*offset + size, capacity);
      for (uint64_t at = *offset; at < *offset + size; ++at) {
        ASSERT_FALSE(taken[at]);
        taken[at] = true;
      }
      held.emplace_back(*offset, size);
    } else {
      // Something must be held here, or the remainder would divide by zero. It is: a request is at
      // most 200 units and would fit in an empty range of 4096. Swapping the chosen entry to the
      // back lets pop_back remove it without moving the others.
      std::swap(held[random() % held.size()], held.back());
      const auto [start, length] = held.back();
      held.pop_back();
      ranges.free(start, length);
      std::fill_n(taken.begin() + start, length, false);
    }
  }
  for (const auto& [offset, size] : held) ranges.free(offset, size);
  // With everything given back, a request for the full capacity can succeed only if the freed
  // pieces were joined into a single range again.
  EXPECT_EQ(ranges.allocate(capacity, 1), 0U);
}

TEST(Pick, PrefersLowPowerAndTakesACpuLast) {
  const std::vector<AdapterInfo> adapters{{"Soft Pipe", "soft", DeviceType::Cpu},
                                          {"Big Card", "", DeviceType::DiscreteGpu},
                                          {"Guest", "", DeviceType::VirtualGpu},
                                          {"Small Card", "", DeviceType::IntegratedGpu}};
  // The orders are indices into adapters. By default the integrated card (3) leads, then the
  // discrete (1), the virtual (2) and the CPU (0). A name is matched in part and without regard to
  // case, and a match goes first, even a CPU. "card" fits both 1 and 3, and 1, the earlier in the
  // list, leads although low power would favour 3. A name that fits nothing falls back to the
  // default order and reason.
  const std::tuple<AdapterWishes, std::vector<size_t>, PickReason> cases[] = {
      {{}, {3, 1, 2, 0}, PickReason::Default},
      {{.power = PowerPreference::High}, {1, 3, 2, 0}, PickReason::Power},
      {{.name = "sOFT"}, {0, 3, 1, 2}, PickReason::Name},
      {{.name = "card"}, {1, 3, 2, 0}, PickReason::Name},
      {{.name = "none such"}, {3, 1, 2, 0}, PickReason::Default},
  };
  for (const auto& [wishes, order, reason] : cases) {
    const Pick picked = pick(adapters, wishes);
    EXPECT_EQ(picked.order, order) << wishes.name;
    EXPECT_EQ(picked.reason, reason) << wishes.name;
  }
  EXPECT_EQ(describe_choice(adapters[0], PickReason::Default),
            "weft: GPU \"Soft Pipe\" (weft backend; Vulkan, Cpu, soft): lowest power");
}

class DeviceTest : public testing::Test {
 protected:
  Buffer buffer_of(uint64_t size, BufferUse use = BufferUse::Vertex) {
    return device.create_buffer({"test", size, use});
  }

  // The uses cover what the tests do with a texture: read() copies out of it, render passes clear
  // it, and one test views it in an sRGB format.
  Texture texture_of(Extent size, Format format = Format::Rgba8Unorm) {
    return device.create_texture(
        {"test",
         size,
         format,
         {.sampled = true, .attachment = true, .copy_source = true, .other_formats = true}});
  }

  // Copies the mapped bytes, so the result outlives the readback buffer. The copy into that buffer
  // must have been waited for first.
  static Bytes contents(const Buffer& readback) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(readback.mapped().data());
    return {bytes, bytes + readback.size()};
  }

  // Goes through a submission of its own, so it sees work submitted earlier, but not writes that
  // are still pending on the belt.
  Bytes read(const Buffer& buffer) {
    const Buffer readback = buffer_of(buffer.size(), BufferUse::Readback);
    CommandEncoder encoder = device.create_command_encoder();
    encoder.copy_buffer_to_buffer(buffer, 0, readback, 0, buffer.size());
    EXPECT_TRUE(device.wait(device.submit(std::move(encoder))));
    return contents(readback);
  }

  Bytes read(const Texture& texture) {
    // Rows are packed without padding, so the bytes can be compared directly: a 33 by 9 RGBA
    // texture gives 132 bytes a row and 1188 in all.
    const uint32_t row_bytes = texture.size().width * bytes_per_texel(texture.format());
    const Buffer readback = buffer_of(row_bytes * texture.size().height, BufferUse::Readback);
    CommandEncoder encoder = device.create_command_encoder();
    encoder.copy_texture_to_buffer(texture, {.size = texture.size()}, {readback, 0, row_bytes});
    EXPECT_TRUE(device.wait(device.submit(std::move(encoder))));
    return contents(readback);
  }

  void write(const Buffer& buffer, uint64_t offset, const Bytes& bytes) {
    staging.write_buffer(buffer, offset, std::as_bytes(std::span(bytes)));
  }

  /// Keeps the buffer busy until the encoder is submitted or dropped.
  CommandEncoder occupy(const Buffer& buffer) {
    CommandEncoder encoder = device.create_command_encoder();
    // The destination is a temporary. The encoder keeps what it has recorded alive, so nobody else
    // needs to hold it.
    encoder.copy_buffer_to_buffer(buffer, 0, buffer_of(4), 0, 4);
    return encoder;
  }

  Device device = test::validated_device();
  // Declared after device because it is built from it, and is therefore also destroyed before it.
  Staging staging{device};
};

TEST_F(DeviceTest, ANewTextureIsZeroEvenInRecycledMemory) {
  // The first round leaves its texture full of 255 and drops it. The second asks for the same
  // size, so it may be given that memory and must still read as zero.
  for (int round = 0; round < 2; ++round) {
    const Texture texture = texture_of({33, 9});
    EXPECT_THAT(read(texture), Each(0));
    CommandEncoder encoder = device.create_command_encoder();
    // The pass is an unnamed temporary that ends with this statement, so the clear is all it does.
    RenderPass(encoder, {.target = texture, .clear = ClearColor{1, 1, 1, 1}});
    device.submit(std::move(encoder));
    EXPECT_THAT(read(texture), Each(255));
  }
}

TEST_F(DeviceTest, WorkRunsInSubmitOrderWhateverTheRecordOrder) {
  const Texture source = texture_of({2, 1});
  const Texture copy = texture_of({2, 1});
  // Recorded first but submitted last. Were it to run in recording order, it would copy a texel
  // that is still zero.
  CommandEncoder second = device.create_command_encoder();
  second.copy_texture_to_texture(source, {{0, 0}, {1, 1}}, copy, {1, 0});
  CommandEncoder first = device.create_command_encoder();
  RenderPass(first, {.target = source.viewed_as(Format::Rgba8UnormSrgb),
                     .clear = ClearColor{0.2158f, 0, 1, 1}});

  const Submission earlier = device.submit(std::move(first));
  EXPECT_GT(device.submit(std::move(second)), earlier);
  // Texel 0 of the copy was not written and stays zero. Texel 1 holds the clear colour as the sRGB
  // view stored it: linear 0.2158 encodes to about 0.502, which is 128 of 255.
  EXPECT_THAT(read(copy), ElementsAre(0, 0, 0, 0, 128, 0, 255, 255));
}

TEST_F(DeviceTest, ResourcesLiveUntilTheirWorkHasCompleted) {
  const DeviceCounters before = device.counters();
  std::vector<bool> outcomes;
  // The two rounds cover both ends of an encoder: submitted and waited for, or dropped unsubmitted
  // when the round ends. The upload buffer and the texture are temporaries, so from the copy on
  // only the encoder holds them, and the counters show one more of each.
  for (const bool submits : {true, false}) {
    CommandEncoder encoder = device.create_command_encoder();
    encoder.copy_buffer_to_texture({buffer_of(256, BufferUse::Upload), 0, 256}, texture_of({4, 4}),
                                   {.size = {4, 1}});
    encoder.on_completion([&](bool ran) { outcomes.push_back(ran); });
    EXPECT_EQ(device.counters().buffers, before.buffers + 1);
    EXPECT_EQ(device.counters().textures, before.textures + 1);
    if (submits) device.wait(device.submit(std::move(encoder)));
  }
  // The callback runs in both cases and is told whether the work ran, so a dropped encoder answers
  // false instead of staying silent.
  EXPECT_THAT(outcomes, ElementsAre(true, false));
  EXPECT_TRUE(device.wait_idle());
  EXPECT_TRUE(device.poll());
  EXPECT_EQ(device.counters(), before);

  const Submission last = device.submit(device.create_command_encoder());
  // Submitting an empty encoder takes no new number: the second gets the same submission as the
  // first.
  EXPECT_EQ(device.submit(device.create_command_encoder()), last);
}

// What another thread submitted is finished, and left for that thread to complete.
TEST_F(DeviceTest, AQuietWaitCompletesNothing) {
  const DeviceCounters before = device.counters();
  bool completed = false;
  CommandEncoder encoder = device.create_command_encoder();
  encoder.copy_buffer_to_texture({buffer_of(256, BufferUse::Upload), 0, 256}, texture_of({4, 4}),
                                 {.size = {4, 1}});
  encoder.on_completion([&](bool ran) { completed = ran; });
  const Submission submission = device.submit(std::move(encoder));
  EXPECT_EQ(device.last_submission(), submission);
  // The software device may finish so small a copy before the submission returns, which then
  // retires it at once: the quiet wait must leave things exactly as it found them either way.
  const bool retired_on_submit = completed;
  const DeviceCounters held = device.counters();
  if (!retired_on_submit) {
    EXPECT_EQ(held.textures, before.textures + 1);
  }

  bool reached = false;
  // The thread works on its own copy of the device handle. Joining before the checks makes the
  // plain bool reached fit to read here.
  std::thread([&, watcher = device] { reached = watcher.wait_quietly(submission); }).join();
  EXPECT_TRUE(reached);
  EXPECT_EQ(completed, retired_on_submit);
  EXPECT_EQ(device.counters(), held);
  // Unlike the quiet wait, this question does complete finished work: the callback has run
  // afterwards and the counters are back. It must therefore come after the checks that nothing has
  // changed.
  EXPECT_TRUE(device.has_completed(submission));
  EXPECT_TRUE(completed);
  EXPECT_EQ(device.counters(), before);
}

TEST_F(DeviceTest, TimesAPass) {
  ASSERT_TRUE(device.has_timestamps());
  const QuerySet queries = device.create_query_set(4);
  CommandEncoder encoder = device.create_command_encoder();
  // The timing starts at query 2 and takes two queries, the start in 2 and the end in 3. A start
  // other than 0 shows that the index is respected.
  RenderPass(encoder, {texture_of({512, 512}), ClearColor{}, {}, PassTiming{queries, 2}});
  device.wait(device.submit(std::move(encoder)));
  EXPECT_GT(queries.nanoseconds(3).value(), queries.nanoseconds(2).value());
}

TEST_F(DeviceTest, ABusyBufferIsWrittenThroughTheBeltInOrder) {
  const Buffer buffer = buffer_of(8);
  write(buffer, 0, Bytes(8, 1));
  staging.submit();
  {
    // While this encoder lives the buffer counts as in use, so the write below has to wait on the
    // belt instead of going straight into the buffer.
    const CommandEncoder user = occupy(buffer);
    write(buffer, 1, Bytes(5, 2));
    EXPECT_EQ(staging.stats().pending_bytes, 5U);
  }
  // The five staged bytes are not submitted yet, so a read still finds the old contents.
  EXPECT_THAT(read(buffer), Each(1));

  // The buffer is idle again, but this write must not overtake the one that is pending.
  write(buffer, 4, Bytes(3, 3));
  staging.submit();
  // The twos cover bytes 1 to 5 and the threes then cover 4 to 6. In the opposite order bytes 4
  // and 5 would end up as 2.
  EXPECT_THAT(read(buffer), ElementsAre(1, 2, 2, 2, 3, 3, 3, 1));
}

TEST_F(DeviceTest, TextureRowsArePaddedAndPlaced) {
  const Texture texture = texture_of({250, 4});
  Bytes rows(2500);  // two rows and a half
  std::iota(rows.begin(), rows.end(), 1);
  staging.write_texture_rows(texture, 1, std::as_bytes(std::span(rows)));
  // A row is 250 texels of 4 bytes, 1000 in all, and is padded to 1024 on the belt. Two whole rows
  // make 2048; the half row is left out.
  EXPECT_EQ(staging.stats().pending_bytes, 2048U);
  staging.submit();

  Bytes expected(4000);
  // The rows were placed from row 1 on, so they start at byte 1000. Rows 0 and 3 keep their zeros.
  std::copy_n(rows.begin(), 2000, expected.begin() + 1000);
  EXPECT_EQ(read(texture), expected);
}

TEST_F(DeviceTest, TheBeltBoundsItsMemoryAndCountsLostChunks) {
  const Buffer buffer = buffer_of(2 * mib);
  // Held to the end of the test, so the buffer stays busy and the writes below take the belt.
  const CommandEncoder user = occupy(buffer);

  write(buffer, 0, Bytes(2 * mib));
  staging.submit();
  device.wait_idle();
  // The chunk made for this 2 MiB write is not kept for reuse once its work is done.
  EXPECT_EQ(staging.stats().free_chunks, 0U);

  for (int count = 0; count < 16; ++count) write(buffer, 0, Bytes(mib));
  EXPECT_EQ(staging.stats().pending_bytes, 16 * mib);
  write(buffer, 0, Bytes(4));
  // With 16 MiB pending, the next write first sends those off by itself, so only its own 4 bytes
  // are left pending.
  EXPECT_EQ(staging.stats().pending_bytes, 4U);
  staging.submit();
  device.wait_idle();
  // Of the chunks that carried the 16 MiB, four are kept for reuse and the rest are let go.
  EXPECT_EQ(staging.stats().free_chunks, 4U);

  const int64_t buffers = device.counters().buffers;
  write(buffer, 0, Bytes(mib));
  write(buffer, 0, Bytes(4));
  // Both writes found room in the kept chunks, so no buffer was created.
  EXPECT_EQ(device.counters().buffers, buffers);
  EXPECT_EQ(staging.lost(), 0U);
  {
    // The flush records the pending copies into an encoder that is then dropped, so they never
    // run. Two chunks are lost with it: one was filled by the 1 MiB write, the other took the 4
    // bytes.
    CommandEncoder dropped = device.create_command_encoder();
    staging.flush(dropped);
  }
  EXPECT_EQ(staging.lost(), 2U);
}

TEST_F(DeviceTest, ImportsHostMemoryAsItLiesUntilItsWorkHasCompleted) {
  const std::optional<uint64_t> alignment = device.host_import_alignment();
  ASSERT_TRUE(alignment) << "the software device reads host memory in place";
  // Twice the alignment leaves room for a badly placed range inside the block, and aligned_alloc
  // wants a size that is a multiple of the alignment.
  const uint64_t size = *alignment * 2;
  std::shared_ptr<uint8_t> memory(static_cast<uint8_t*>(std::aligned_alloc(*alignment, size)),
                                  std::free);
  // Each byte holds its own offset, modulo 256, so a value read later tells where it came from.
  std::iota(memory.get(), memory.get() + size, 0);
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(memory.get()), size);

  // The first range has a good length but starts one byte off; the second starts well but ends
  // halfway to a boundary. Both are refused.
  EXPECT_THAT(device.import_host_memory(bytes.subspan(1, *alignment), memory, "host").error(),
              testing::StartsWith("host memory must start and end on multiples of "));
  EXPECT_FALSE(device.import_host_memory(bytes.first(*alignment / 2), memory, "host"));

  const DeviceCounters before = device.counters();
  const std::weak_ptr<uint8_t> kept = memory;
  // The test gives up its own reference here. From now on the weak pointer tells whether the
  // device still holds the memory.
  auto buffer = device.import_host_memory(bytes, std::move(memory), "host");
  ASSERT_TRUE(buffer) << buffer.error();
  // Rows of 3 texels, 100 bytes apart, from byte 8 on: as a decoder lays out a plane.
  const Texture texture = texture_of({3, 2}, Format::R8Unorm);
  CommandEncoder encoder = device.create_command_encoder();
  encoder.copy_buffer_to_texture({*buffer, 8, 100}, texture, {.size = {3, 2}});
  *buffer = {};
  EXPECT_FALSE(kept.expired()) << "the copy holds the memory";
  const Submission copied = device.submit(std::move(encoder));
  // The copy may have run by now; until it has, it holds the memory.
  EXPECT_TRUE(!kept.expired() || device.has_completed(copied)) << "let go while it ran";
  ASSERT_TRUE(device.wait(copied));
  EXPECT_TRUE(kept.expired()) << "and lets it go once it has run";
  // Row 0 starts at byte 8 and row 1 at 8 + 100, and the values equal those offsets.
  EXPECT_THAT(read(texture), ElementsAre(8, 9, 10, 108, 109, 110));
  EXPECT_EQ(device.counters().buffers, before.buffers);
}

TEST_F(DeviceTest, MakesTexturesOverHostMemoryWhereTheirRowsLieAsTheDeviceLaysThemOut) {
  const std::optional<uint64_t> alignment = device.host_import_alignment();
  ASSERT_TRUE(alignment) << "the software device reads host memory in place";
  const std::optional<HostTextureLayout> luma = device.host_texture_layout(Format::R8Unorm, {6, 4});
  const std::optional<HostTextureLayout> chroma =
      device.host_texture_layout(Format::R8Unorm, {3, 2});
  ASSERT_TRUE(luma && chroma) << "the software device samples linear textures over host memory";
  EXPECT_GE(luma->row_pitch, 6U);
  EXPECT_GE(chroma->row_pitch, 3U);
  // The last row needs only its texels, not a full pitch, so four rows of 6 take at least three
  // pitches and 6 bytes.
  EXPECT_GE(luma->size, luma->row_pitch * 3 + 6);
  EXPECT_FALSE(device.host_texture_layout(Format::R8Unorm, {0, 4}));
  const uint64_t size = *alignment * 2;
  std::shared_ptr<uint8_t> memory(static_cast<uint8_t*>(std::aligned_alloc(*alignment, size)),
                                  std::free);
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(memory.get()), size);
  std::iota(memory.get(), memory.get() + size, 0);
  // The second plane follows the first in the same memory, moved up to the next offset its
  // alignment allows.
  const uint64_t second = gpu::round_up(luma->size, chroma->alignment);
  const std::vector<HostTexels> planes{{0, luma->row_pitch, {6, 4}, Format::R8Unorm, true},
                                       {second, chroma->row_pitch, {3, 2}, Format::R8Unorm, true}};

  struct Case {
    const char* name;
    std::span<const std::byte> memory;
    std::vector<HostTexels> planes;
    const char* error;
  };
  // Each case breaks one rule and leaves the others kept, so the error shows which check refused
  // it. The one past the end starts 4 bytes before the end with rows of 6.
  std::vector<Case> refused{
      {"off a page", bytes.subspan(1, *alignment), planes,
       "host memory must start and end on multiples of "},
      {"rows apart otherwise",
       bytes,
       {{0, luma->row_pitch + 1, {6, 4}}},
       "the GPU device lays out rows "},
      {"past the end",
       bytes.first(*alignment),
       {{*alignment - 4, luma->row_pitch, {6, 4}}},
       "a texture over host memory must lie inside it"},
  };
  // With an alignment of 1 an offset of 1 is allowed, so the case would not be refused.
  if (chroma->alignment > 1) {
    refused.push_back({"off its alignment",
                       bytes,
                       {{1, luma->row_pitch, {6, 4}}},
                       "a texture over host memory must lie inside it"});
  }
  const DeviceCounters before = device.counters();
  for (const Case& c : refused) {
    const auto made = device.import_host_textures(c.memory, memory, c.planes, "host");
    ASSERT_FALSE(made) << c.name;
    EXPECT_THAT(made.error(), testing::StartsWith(c.error)) << c.name;
  }
  EXPECT_EQ(device.counters(), before) << "a refusal keeps nothing";

  const std::weak_ptr<uint8_t> kept = memory;
  auto made = device.import_host_textures(bytes, std::move(memory), planes, "host");
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ(made->size(), 2U);
  EXPECT_EQ((*made)[0].size(), (Extent{6, 4}));
  EXPECT_EQ((*made)[1].size(), (Extent{3, 2}));
  EXPECT_EQ(device.counters().textures, before.textures + 2);
  // Each texel is the byte where it lies.
  const auto at = [&](uint64_t offset, uint64_t pitch, uint32_t x, uint32_t y) {
    // The cast wraps at 256, as the fill of the memory did.
    return static_cast<uint8_t>(offset + pitch * y + x);
  };
  EXPECT_THAT(
      read((*made)[1]),
      ElementsAre(at(second, chroma->row_pitch, 0, 0), at(second, chroma->row_pitch, 1, 0),
                  at(second, chroma->row_pitch, 2, 0), at(second, chroma->row_pitch, 0, 1),
                  at(second, chroma->row_pitch, 1, 1), at(second, chroma->row_pitch, 2, 1)));
  // The texel in the last column and row of the first plane. The read is tightly packed, so it
  // sits at 3 * 6 + 5 = 23, while in host memory it lies three pitches and 5 bytes in.
  EXPECT_EQ(read((*made)[0])[3 * 6 + 5], at(0, luma->row_pitch, 5, 3));

  const Buffer readback = buffer_of(6 * 4, BufferUse::Readback);
  CommandEncoder encoder = device.create_command_encoder();
  // Recorded before the textures are dropped, so the memory passes from two holders to one, then
  // to the copy alone, and is free once that has run.
  encoder.copy_texture_to_buffer((*made)[0], {.size = {6, 4}}, {readback, 0, 6});
  made->pop_back();
  EXPECT_FALSE(kept.expired()) << "the other texture holds the memory";
  made->clear();
  EXPECT_FALSE(kept.expired()) << "the copy holds the memory";
  const Submission copied = device.submit(std::move(encoder));
  // The copy may have run by now; until it has, it holds the memory.
  EXPECT_TRUE(!kept.expired() || device.has_completed(copied)) << "let go while it ran";
  ASSERT_TRUE(device.wait(copied));
  EXPECT_TRUE(kept.expired()) << "and lets it go once it has run";
  EXPECT_EQ(device.counters().textures, before.textures);
}

TEST_F(DeviceTest, ThreadsShareADeviceAndABelt) {
  // The threads join when this vector goes out of scope, before the fixture takes down the device
  // and belt they use.
  std::vector<std::jthread> threads;
  for (uint8_t thread = 0; thread < 4; ++thread) {
    threads.emplace_back([this, thread] {
      for (uint8_t round = 0; round < 20; ++round) {
        const Texture texture = texture_of({8, 2});
        // The values run from 0 to 79 and no two rounds share one, so rows that reach another
        // thread's texture show up.
        const Bytes texels(64, thread * 20 + round);
        staging.write_texture_rows(texture, 0, std::as_bytes(std::span(texels)));
        staging.submit();
        EXPECT_EQ(read(texture), texels);
      }
    });
  }
}

TEST(PresentThread, PresentsOneAtATimeInTheirOrderAndAnswersTheLastOnce) {
  std::promise<void> open;
  const std::shared_future<void> gate = open.get_future().share();
  std::vector<int> order;
  std::atomic<bool> second_handed = false;
  // Declared after what the lambdas refer to, so it is destroyed first and no present can touch a
  // variable that is gone.
  vulkan::PresentThread presents;
  EXPECT_FALSE(presents.busy());
  EXPECT_EQ(presents.settle(), std::nullopt);

  presents.hand([&] {
    order.push_back(1);
    gate.wait();
    return VK_SUBOPTIMAL_KHR;
  });
  EXPECT_TRUE(presents.busy());
  // Handing the next over waits for the one on its way.
  std::thread next([&] {
    presents.hand([&] {
      order.push_back(2);
      return VK_ERROR_OUT_OF_DATE_KHR;
    });
    second_handed = true;
  });
  // The flag is set only after hand returns, and hand cannot return while the first present still
  // waits at the gate.
  EXPECT_FALSE(second_handed);
  open.set_value();
  next.join();
  // Waits for the second present and gives its result. The first one's VK_SUBOPTIMAL_KHR is
  // replaced by it, and asking again finds nothing left.
  EXPECT_EQ(presents.settle(), VK_ERROR_OUT_OF_DATE_KHR);
  EXPECT_EQ(presents.settle(), std::nullopt);
  EXPECT_FALSE(presents.busy());
  EXPECT_THAT(order, ElementsAre(1, 2));
}

TEST(PresentThread, CallsWhoeverFoundItBusyOnceThePresentIsMadeAndNobodyElse) {
  vulkan::PresentThread presents;
  std::atomic<int> calls = 0;
  const auto count = [&] { ++calls; };
  // Nothing on its way: nobody is called back, now or later.
  EXPECT_FALSE(presents.busy(count));

  std::promise<void> open;
  std::promise<void> called;
  presents.hand([gate = open.get_future().share()] {
    gate.wait();
    return VK_ERROR_OUT_OF_DATE_KHR;
  });
  // The latest caller's word counts, once.
  EXPECT_TRUE(presents.busy(count));
  // Replaces the callback left just above, which is then never run. Asking without a callback, as
  // below, leaves this one in place.
  EXPECT_TRUE(presents.busy([&] {
    ++calls;
    called.set_value();
  }));
  EXPECT_TRUE(presents.busy());
  EXPECT_EQ(calls, 0);
  open.set_value();
  called.get_future().wait();
  // By then the present's result is kept, and nothing waits for it.
  EXPECT_FALSE(presents.busy(count));
  EXPECT_EQ(presents.settle(), VK_ERROR_OUT_OF_DATE_KHR);

  presents.hand([] { return VK_SUCCESS; });
  presents.wait();
  // The second present was made with nobody asking, so the count stays at 1: a callback is used up
  // by the present it waited for.
  EXPECT_EQ(calls, 1);
}

TEST(PresentThread, GoesOnlyOnceThePresentOnItsWayIsMade) {
  std::promise<void> open;
  std::atomic<bool> made = false;
  // Lives outside the block so that it is joined after presents is gone. Joining inside would open
  // the gate first and prove nothing about the destructor.
  std::thread opener;
  {
    vulkan::PresentThread presents;
    presents.hand([&, gate = open.get_future().share()] {
      gate.wait();
      made = true;
      return VK_SUCCESS;
    });
    opener = std::thread([&] { open.set_value(); });
  }
  // Nothing in the block waits for the present, so this holds only because the destructor does.
  EXPECT_TRUE(made);
  opener.join();
}

}  // namespace
}  // namespace weft::gpu
