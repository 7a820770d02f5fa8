#pragma once

#include <optional>
#include <string>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/runtime/state/help_tip.h"
#include "weft/runtime/tree/key_path.h"

namespace weft::runtime {

/// The tooltip. Times are on the runtime's clock.
struct HelpState {
  using Tip = HelpTip;

  /// The element whose help is waiting or showing.
  KeyPath path;
  /// When the pointer came to rest on it.
  double since = 0;
  /// When the help that is waiting falls due.
  std::optional<double> deadline;
  /// Stays set until the pointer reaches another element.
  bool dismissed = false;
  std::optional<Tip> shown;
  /// Where each text applies, topmost last; only for a host that shows help itself.
  std::vector<Tip> regions;

  void dismiss() {
    dismissed |= static_cast<bool>(path);
    shown.reset();
  }
};

}  // namespace weft::runtime
