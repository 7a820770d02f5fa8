#include "weft/motion_gate/sampler.h"

#include <bit>
#include <cstring>

#include "weft/display/display_list.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/inspect/probe.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/help_state.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft_motion/scene/scene.h"

namespace weft::motion_gate {
namespace {

std::uint64_t rotate(std::uint64_t x, int by) {
  return std::rotl(x, by);
}

struct Sip {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = rotate(v1, 13) ^ v0;
    v0 = rotate(v0, 32);
    v2 += v3;
    v3 = rotate(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotate(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotate(v1, 17) ^ v2;
    v2 = rotate(v2, 32);
  }
  void take(std::uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

std::uint64_t little_endian(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t at = 0; at < count; ++at) word |= std::uint64_t{bytes[at]} << (8 * at);
  return word;
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
  Sip sip;
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) sip.take(little_endian(bytes.data() + at, 8));
  const std::uint64_t last = (std::uint64_t{bytes.size()} << 56) |
                             little_endian(bytes.data() + whole, bytes.size() - whole);
  sip.take(last);
  sip.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip.round();
  return sip.v0 ^ sip.v1 ^ sip.v2 ^ sip.v3;
}

void Sampler::frame(runtime::Runtime& runtime, bool awake) {
  recording_.awake.push_back(awake);
  // Commits run only in frame steps, so these are the frame's.
  const runtime::CommitWhy reasons = runtime::part<runtime::CommitLedger>(runtime).commit_reasons();
  recording_.add_commits(runtime::part<runtime::ScrollModel>(runtime).any_in_motion(), reasons);

  {
    const auto elements = runtime::part<runtime::ElementList>(runtime).elements();
    const auto paints = runtime::paints(
        runtime::part<runtime::NodeTree>(runtime), runtime::part<runtime::LayerOrder>(runtime),
        runtime::part<runtime::LiveValues>(runtime), runtime::part<weft_motion::Scene>(runtime),
        runtime::part<runtime::PaintRecords>(runtime));
    recording_.sample_with(elements, &paints);
  }

  const auto& instances = runtime::part<display::DisplayList>(runtime).instances;
  std::vector<std::uint8_t> bytes(8 + instances.size() * sizeof(display::Instance));
  const std::uint64_t length = instances.size() * sizeof(display::Instance);
  for (std::size_t at = 0; at < 8; ++at) bytes[at] = static_cast<std::uint8_t>(length >> (8 * at));
  if (length > 0) std::memcpy(bytes.data() + 8, instances.data(), length);
  const std::uint64_t hash = siphash13(bytes);
  const runtime::WindowEnv& env = weft::runtime::part<weft::runtime::WindowEnv>(runtime);
  // The same instances make another picture once the window blends in the other space.
  if (!raster_ || hash != raster_hash_ || env.blend_srgb() != raster_srgb_ ||
      env.scale() != raster_scale_) {
    raster_ = std::make_shared<const check::raster::Grid>(check::raster::rasterize_with(
        instances, recording_.width, recording_.height, env.scale(), env.blend_srgb()));
    raster_hash_ = hash;
    raster_srgb_ = env.blend_srgb();
    raster_scale_ = env.scale();
  }
  recording_.add_grid(raster_);

  recording_.tooltips.resize(recording_.frames > 0 ? recording_.frames - 1 : 0);
  const auto& help = runtime::part<runtime::HelpState>(runtime).shown;
  recording_.tooltips.push_back(help ? std::optional(help->box) : std::nullopt);
}

}  // namespace weft::motion_gate
