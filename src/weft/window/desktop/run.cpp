#include "weft/window/desktop/run.h"

#include <utility>

#include <fmt/format.h>
#include <malloc.h>

#include "base/try.h"
#include "weft/events/link.h"
#include "weft/gpu/instance.h"
#include "weft/platform/handoff.h"
#include "weft/platform/qt/qt_platform.h"
#include "weft/render/pipeline_record.h"
#include "weft/render/prewarm.h"
#include "weft/window/event_loop.h"
#include "weft/window/gpu_graphics.h"

namespace weft::window {

namespace {

std::vector<std::string> urls_in(const app::Arguments& arguments) {
  std::vector<std::string> urls;
  for (const std::string& argument : arguments) {
    if (!open_url::scheme_of(argument).empty()) urls.push_back(argument);
  }
  return urls;
}

/// Keeps glibc from raising its mapping threshold. It raises it whenever a block it mapped on its
/// own is freed, and a start frees several of about a megabyte (the Vulkan loader's, as it lists
/// drivers and devices). From then on blocks up to that size come from the heaps, and the holes
/// they leave there stay resident: 3 to 4 MiB after a start. Blocks of 256 KiB and up are mapped
/// and given back whole; smaller ones, such as a long text's highlighting at each keystroke, stay
/// on the heap. The trim threshold is set where glibc would have raised it: any lower, and each
/// frame's memory in the GPU driver's threads is given back after the frame and faulted in for the
/// next.
void keep_allocator_thresholds() {
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
}

}  // namespace

std::expected<void, std::string> run(app::Description application, const Options& options) {
  // Without a display the GPU is not worth waking, and its drivers would add their own complaints.
  if (const auto display = platform::qt::find_display(); !display) {
    return std::unexpected("event loop: " + display.error());
  }
  keep_allocator_thresholds();
  gpu::leave_out_drivers_without_devices();
  const std::string identifier = identifier_of(application, options);
  std::optional<platform::handoff::Listener> handoffs;
  if (const auto key = application.single_instance && options.hand_off
                           ? application.single_instance(options.arguments)
                           : std::nullopt) {
    auto claimed = platform::handoff::claim(*key, {.urls = urls_in(options.arguments)});
    if (!claimed) {
      fmt::print(stderr, "weft: running on its own: {}\n", claimed.error());
    } else if (std::holds_alternative<platform::handoff::HandedOff>(*claimed)) {
      return {};
    } else {
      handoffs = std::move(std::get<platform::handoff::Listener>(*claimed));
    }
  }
  const std::optional<std::string> record = render::pipeline_record_path(identifier);
  const gpu::Format window_format = likely_window_format(application.srgb_blend);
  render::prewarm_gpu(record, window_format);
  const auto platform = platform::qt::connect(options.program, identifier);
  if (!platform) {
    render::discard_prewarm();
    return std::unexpected("event loop: " + platform.error());
  }

  if (handoffs) (*platform)->listen_for_handoffs(std::move(*handoffs));
  GpuGraphics graphics(record, window_format);
  EventLoop loop(**platform, graphics, identifier);
  const auto started = loop.start(std::move(application), options);
  render::discard_prewarm();
  TRY(started);
  while (loop.turn()) {
  }
  return {};
}

}  // namespace weft::window
