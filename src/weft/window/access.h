#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "weft/platform/window.h"
#include "weft/runtime/inspect/element_info.h"

namespace weft::runtime {
class Runtime;
}

// A window's elements, as assistive technology is told of them: handed over while it listens,
// after each frame that changed them, and its requests carried out as the user's would be. Main
// thread only.
namespace weft::window::access {

/// The elements of a frame, as assistive technology sees them; secrets stay out.
platform::access::Tree tree_of(std::span<const runtime::ElementInfo> elements);

class Bridge {
 public:
  /// After each turn in which `presents` frames have been presented.
  void follow(runtime::Runtime& runtime, platform::Window& window, std::uint64_t presents);
  /// Assistive technology has come or gone, so the next `follow` hands the tree over afresh.
  void wanted() { handed_.reset(); }
  /// Queues the press or the focus that was asked for, where the element takes it. Answers
  /// whether it did, and so a frame is due.
  bool act(runtime::Runtime& runtime, const platform::event::AccessAction& asked);

 private:
  std::optional<platform::access::Tree> handed_;
  std::uint64_t presents_ = 0;
};

}  // namespace weft::window::access
