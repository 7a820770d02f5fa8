/*
 * Wraps a view's content and its overlays in one keyed row, which also takes over the content's
 * child_exit.
 */
#include "weft_kit/root.h"

#include "weft/el/el_data.h"

namespace weft_kit {

El root(El content, Overlays overlays) {
  El window = el::row().key("kit-root").role("group").w_full().h_full();
  if (const auto& exit = content->visual.cold->child_exit) window.child_exit(*exit);
  return window.child(content.w_full().h_full()).children(std::move(overlays));
}

}  // namespace weft_kit
