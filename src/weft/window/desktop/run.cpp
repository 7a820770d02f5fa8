#include "weft/window/desktop/run.h"

#include <utility>

#include "base/try.h"
#include "weft/platform/qt/qt_platform.h"
#include "weft/render/pipeline_record.h"
#include "weft/render/prewarm.h"
#include "weft/window/event_loop.h"
#include "weft/window/gpu_graphics.h"

namespace weft::window {

std::expected<void, std::string> run(app::Description application, const Options& options) {
  // Without a display the GPU is not worth waking, and its drivers would add their own complaints.
  if (const auto display = platform::qt::find_display(); !display) {
    return std::unexpected("event loop: " + display.error());
  }
  const std::string identifier = identifier_of(application, options);
  const std::optional<std::string> record = render::pipeline_record_path(identifier);
  render::prewarm_gpu(record);
  const auto platform = platform::qt::connect(options.program, identifier);
  if (!platform) {
    render::discard_prewarm();
    return std::unexpected("event loop: " + platform.error());
  }

  GpuGraphics graphics(record);
  EventLoop loop(**platform, graphics, identifier);
  const auto started = loop.start(std::move(application), options);
  render::discard_prewarm();
  TRY(started);
  while (loop.turn()) {
  }
  return {};
}

}  // namespace weft::window
