#pragma once

#include <optional>
#include <string>
#include <vector>

#include "weft_kit/builder.h"
#include "weft_motion/spring.h"

namespace weft_kit {

/// A modal panel over a scrim, keyed "<key>-dialog". It never outgrows the window: put a long body
/// in `fit_scroll`, and it scrolls between the header and the children after it. The body has no
/// padding of its own; the header's is 16.
class Dialog : public Builder<Dialog> {
 public:
  Dialog(std::string key, std::string title) : key_(std::move(key)), title_(std::move(title)) {}

  Dialog&& open(bool open = true) { return set(open_, open); }
  /// Called by Escape, the Close button and a press outside. Without it the dialog never shows.
  Dialog&& on_close(el::TxHandler handler) { return set(on_close_, std::move(handler)); }
  Dialog&& click_outside(bool closes) { return set(click_outside_, closes); }
  Dialog&& description(std::string text) { return set(description_, std::move(text)); }
  Dialog&& child(El child) { return add(children_, std::move(child)); }
  Dialog&& width(float most) { return set(width_, most); }
  /// As high as its content, not 368 points.
  Dialog&& compact(bool compact = true) { return set(compact_, compact); }
  /// How the panel moves and resizes, by default the kit's glide spring.
  Dialog&& spring(weft_motion::Spring spring) { return set(spring_, spring); }
  /// The panel holds `points` more above its last child than it did: it grows upwards by them, so
  /// that the buttons under the pointer stay where they were.
  Dialog&& rise(float points) { return set(rise_, points); }

  void build(const Kit& kit, Overlays& overlays);

 private:
  El header(const Kit& kit);
  El panel(const Kit& kit);

  std::string key_;
  std::string title_;
  std::vector<El> children_;
  std::optional<std::string> description_;
  el::TxHandler on_close_;
  std::optional<weft_motion::Spring> spring_;
  float width_ = 480;
  float rise_ = 0;
  bool open_ = false;
  bool click_outside_ = true;
  bool compact_ = false;
};

}  // namespace weft_kit
