#pragma once

#include <expected>
#include <optional>
#include <string>

#include "weft/app/description.h"

namespace weft::runtime {
class Runtime;
}  // namespace weft::runtime

namespace weft::playground {

struct AttachOptions {
  /// `--playground`: absent, given without a name (empty), or naming a story.
  std::optional<std::string> story{};
  std::optional<std::string> variant{};
  /// A real window's start, rather than a headless run.
  bool live_window = false;
  /// Names the preferences store that keeps the column widths.
  std::string app_id{};
};

/// Whether `WEFT_PLAYGROUND` is exactly "0".
bool hidden_by_env();

/// Turns the window's declared playground into a running one in its runtime, opening it at once
/// when asked. Fails for a story or variant that it cannot find.
std::expected<void, std::string> attach(app::Description& description, runtime::Runtime& runtime,
                                        const AttachOptions& options);

}  // namespace weft::playground
