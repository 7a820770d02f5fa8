// The springs that the vertex shader samples, against the motion engine whose layers they carry.

#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "embedded/sample_springs_comp.h"
#include "weft/gpu/commands.h"
#include "weft/gpu/staging.h"
#include "weft/gpu/validated_gpu.h"
#include "weft/render/spring_tracks.h"
#include "weft_motion/layer.h"

namespace weft::render {
namespace {

using weft_motion::LayerKind;

// track_of() passes the kind on as a bare number, so both enumerations have to agree value for
// value.
static_assert(std::to_underlying(LayerKind::Rest) == std::to_underlying(SpringKind::Rest) &&
              std::to_underlying(LayerKind::Underdamped) ==
                  std::to_underlying(SpringKind::Underdamped) &&
              std::to_underlying(LayerKind::Critical) == std::to_underlying(SpringKind::Critical) &&
              std::to_underlying(LayerKind::Overdamped) ==
                  std::to_underlying(SpringKind::Overdamped));

/// A spring's layer from the motion engine, or one at rest, as the shader takes it.
SpringTrack track_of(const weft_motion::Layer& spring, float goal) {
  base::require(spring.kind <= LayerKind::Overdamped, "only springs can run on the GPU");
  // A layer at rest has no motion to describe, so its track carries just the goal.
  if (spring.kind == LayerKind::Rest) return SpringTrack::resting_at(goal);
  const auto& [a, b, c, d, decay, frequency] = spring.coef;
  // The engine's layer describes the offset from the goal; the goal travels beside it and is added
  // when the track is sampled. The duration is subtracted in double and narrowed afterwards, as
  // large start times would lose their fractions in float.
  return {.coefficients = {a, b, c, d},
          .decay_rate = decay,
          .angular_frequency = frequency,
          .goal = goal,
          .kind = std::to_underlying(spring.kind),
          .start = SpringTime::at(spring.start_time),
          .duration = static_cast<float>(spring.end_time - spring.start_time)};
}

weft_motion::Layer spring_from(float offset, float bounce, double start) {
  return weft_motion::Layer::spring({0.5f, bounce}, start, {offset, 40},
                                    weft_motion::Tolerance::of(0.001f));
}

TEST(SpringTracks, AgreeWithTheMotionEngine) {
  // Over five days in, a float counts seconds in steps of 1/32. A time kept in one float could not
  // tell the start from 0.004 s later.
  constexpr double start = 5 * 86'400 + 0.9;
  constexpr float goal = 3;
  // The list opens with one default layer, so index 0 in a failure message is that one and the
  // springs follow from 1.
  std::vector<weft_motion::Layer> springs{{}};
  // Both signs and zero, to reach underdamped, critical and overdamped springs. The values next to
  // zero test where the formulas meet.
  for (const float bounce : {0.8f, 0.3f, 0.001f, 0.f, -0.0002f, -0.3f, -0.8f}) {
    springs.push_back(spring_from(200, bounce, start));
  }
  std::vector<SpringTrack> tracks;
  for (const auto& spring : springs) tracks.push_back(track_of(spring, goal));

  const gpu::Device device = test::validated_device();
  const auto bytes = std::as_bytes(std::span(tracks));
  const uint64_t sample_bytes = tracks.size() * sizeof(weft_motion::Sample);
  const gpu::Buffer input = device.create_buffer({"tracks", bytes.size(), gpu::BufferUse::Storage});
  const gpu::Buffer output =
      device.create_buffer({"samples", sample_bytes, gpu::BufferUse::Storage});
  const gpu::Buffer readback =
      device.create_buffer({"readback", sample_bytes, gpu::BufferUse::Readback});
  gpu::Staging staging(device);
  // The tracks go up once, before the loop. Between rounds only the time changes, which is passed
  // as an immediate.
  staging.write_buffer(input, 0, bytes);
  staging.submit();
  const auto layout = device.create_bind_group_layout(
      {gpu::BindingType::StorageBuffer, gpu::BindingType::StorageBuffer});
  const std::string_view code = test::sample_springs_comp();
  const gpu::ComputePipeline pipeline = device.create_compute_pipeline(
      {"springs", device.create_pipeline_layout({layout}, sizeof(SpringTime)),
       device.create_shader_module(std::as_bytes(std::span(code)))});

  // From before the start to long after the springs have settled, so that both ends of a track are
  // covered too.
  for (const double elapsed : {-1., 0., 0.004, 0.05, 0.11, 0.3, 0.7, 1.5, 500.}) {
    gpu::CommandEncoder encoder = device.create_command_encoder();
    {
      gpu::ComputePass pass(encoder);
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, device.create_bind_group(layout, {input, output}));
      pass.set_immediates(SpringTime::at(start + elapsed));
      // One workgroup for each track.
      pass.dispatch(tracks.size());
    }
    encoder.copy_buffer_to_buffer(output, 0, readback, 0, sample_bytes);
    // The one readback buffer serves each round, so the copy must have finished before it is read,
    // and before the next round writes to it.
    device.wait(device.submit(std::move(encoder)));

    // Relies on the shader writing its results in exactly the layout of the engine's Sample.
    const auto* samples = reinterpret_cast<const weft_motion::Sample*>(readback.mapped().data());
    for (size_t index = 0; index < springs.size(); ++index) {
      const weft_motion::Sample expected = springs[index].sample(start + elapsed);
      // The engine gives the offset and the shader the final position, hence the added goal; the
      // velocity is the same for both.
      EXPECT_NEAR(samples[index].value, goal + expected.value, 0.005) << index << " at " << elapsed;
      EXPECT_NEAR(samples[index].velocity, expected.velocity, 0.05) << index << " at " << elapsed;
    }
  }
}

}  // namespace
}  // namespace weft::render
