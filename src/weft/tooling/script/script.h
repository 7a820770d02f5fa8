#pragma once

#include <string_view>
#include <vector>

#include "weft/tooling/displays.h"
#include "weft/tooling/outcome.h"
#include "weft/tooling/script/event.h"

namespace weft::tooling {

/// Timed input for a headless run, and the displays it runs on.
struct Script {
  /// In the order of their times.
  std::vector<Ev> events;
  VirtualDesktop desktop;
};

/// `scale` is the run's, for displays that name none; `name` is for messages. Without "displays",
/// the one display has the `output` size when the caller knows one, else 1920 by 1080 pixels.
Outcome<Script> parse_script(std::string_view json, float scale, std::string_view name = "script",
                             std::optional<Size> output = std::nullopt);

/// Without a path, there are no events.
Outcome<Script> read_script(const std::optional<std::string>& path, float scale,
                            std::optional<Size> output = std::nullopt);

}  // namespace weft::tooling
