#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/fatal.h"
#include "support/environment.h"
#include "weft/display/image_atlas.h"
#include "weft/render/gpu.h"
#include "weft/render/offscreen.h"
#include "weft/render/renderer.h"
#include "weft/text/atlas.h"
#include "weft/video/library.h"
#include "weft/video/player.h"

namespace weft::video {
namespace {

constexpr gpu::Extent size{1280, 720};
constexpr int frames = 50;

double cpu_seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// The CPU time so far of this process's threads of that name, such as a player's thread, which
/// takes the decoder's pictures and converts them where it does.
double thread_seconds(std::string_view name) {
  double seconds = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string found;
    std::getline(comm, found);
    if (found != name) continue;
    std::ifstream schedstat(task.path() / "schedstat");
    double nanoseconds = 0;
    schedstat >> nanoseconds;
    seconds += nanoseconds * 1e-9;
  }
  return seconds;
}

/// Two seconds of 1280 × 720 at 25 frames a second, 4:2:0, made once.
const std::string& clip() {
  static const test::TempDir folder;
  static const std::string path = [] {
    const std::string made = folder / "clip.mp4";
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=25:d=2 "
        "-c:v libx264 -preset veryfast -pix_fmt yuv420p '" +
        made + "'";
    if (std::system(command.c_str()) != 0) base::fatal("making the clip failed: " + command);
    return made;
  }();
  return path;
}

/// Plays every frame of the clip into a surface that a renderer draws at its size, and waits for
/// each frame's GPU work, as a window showing the video would. The argument: 1 converts each
/// picture on the CPU; 0 hands it to the GPU as decoded, which samples its planes where they lie;
/// 2 does too, but has the GPU copy them from there (`WEFT_VIDEO_PLANES=copied`). Counted per
/// frame: the CPU time of the whole process (the decoder's threads and the software GPU's
/// included), of the player's thread, which takes each picture from the decoder and converts it or
/// not, and of the drawing thread in preparing the surface, where the frame's bytes are copied or
/// imported.
void play_720p_to_the_gpu(benchmark::State& state) {
  const bool converting = state.range(0) == 1;
  const bool copying = state.range(0) == 2;
  auto gpu = render::Gpu::headless();
  if (!gpu) base::fatal(gpu.error());
  const gpu::Device device = gpu->device;
  render::Offscreen target =
      render::Offscreen::with_format(device, size, gpu::Format::Rgba8Unorm).value();
  render::Renderer renderer(device, gpu::Format::Rgba8Unorm);
  text::Atlas glyphs;
  display::ImageAtlas images;
  display::ResidentLayers resident;
  display::DisplayList list;
  const auto surface = std::make_shared<NativeSurface>();
  list.push_surface({.surface = surface, .rect = {0, 0, 1280, 720}});
  const std::shared_ptr<Media> media = media_library();
  // The renderer's surface renderer, made now, offers the decoder its layout from the first frame.
  if (copying) setenv("WEFT_VIDEO_PLANES", "copied", 1);
  renderer.prepare_surfaces(list.surfaces);
  unsetenv("WEFT_VIDEO_PLANES");

  double process = 0;
  double player_thread = 0;
  double preparing = 0;
  for (auto _ : state) {
    if (converting) setenv("WEFT_VIDEO_CPU_CONVERT", "1", 1);
    auto player = media->play(Path{clip()}, {}, false).value();
    unsetenv("WEFT_VIDEO_CPU_CONVERT");
    while (player->item().status == Player::Status::Loading) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int frame = 0; frame < frames; ++frame) {
      const double time = frame * 0.04;
      std::optional<std::expected<PlayerFrame, std::string>> taken;
      while (!(taken = player->take_frame(time))) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (!*taken) base::fatal(taken->error());
      (void)surface->push(std::move((*taken)->picture), static_cast<std::uint64_t>(frame));
      const double prepare_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
      renderer.prepare_surfaces(list.surfaces);
      renderer.prepare({glyphs, images, resident}, list, size);
      preparing += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - prepare_start;
      gpu::CommandEncoder encoder = device.create_command_encoder();
      renderer.draw(encoder, target.texture(), gpu::ClearColor{});
      device.wait(renderer.submit(std::move(encoder)));
    }
    process += cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start;
    // Opening is left out: the thread's time while it opened is small against 50 frames.
    player_thread += thread_seconds("weft-video-play");
  }
  const double shown = static_cast<double>(state.iterations()) * frames;
  state.counters["cpu_ms_per_frame"] = process / shown * 1e3;
  state.counters["player_thread_ms_per_frame"] = player_thread / shown * 1e3;
  state.counters["prepare_ms_per_frame"] = preparing / shown * 1e3;
  const render::RenderStats stats = renderer.stats();
  state.counters["aliased"] = static_cast<double>(stats.video_frames_aliased);
  state.counters["imported"] = static_cast<double>(stats.video_frames_imported);
  state.counters["uploaded"] = static_cast<double>(stats.video_frames_uploaded);
}
BENCHMARK(play_720p_to_the_gpu)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace
}  // namespace weft::video
