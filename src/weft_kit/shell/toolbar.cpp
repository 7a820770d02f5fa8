/*
 * Builds the toolbar as a row of leading and trailing groups kept apart by a spacer, with an
 * optional centre element beneath them.
 */
#include "weft_kit/shell/toolbar.h"

namespace weft_kit::shell {

El Toolbar::build(const Kit& kit) {
  El bar = el::row().key("toolbar").titlebar().w_full().h(kHeight);
  bar.pl(leading_inset_).pr(12).gap(8).items_center();
  if (surface_) bar.fill(kit.palette.bg_base).surface(*surface_);

  // An explicit centre element wins over the title.
  if (title_ && !center_) {
    center_ = el::text(*title_).key("title").font(kit.body_strong).color(kit.palette.text_base);
    center_->truncate();
  }
  // Added first, so the groups lie over it; the padding keeps 96 points free at each end.
  if (center_) bar.child(el::row(std::move(center_)).key("center").cover().center().px(96));

  const auto group = [](const char* key, std::vector<El>& elements) -> El {
    return el::row().key(key).items_center().gap(4).children(std::move(elements));
  };
  return bar.child(group("leading", leading_).shrink())
      .child(el::spacer().key("spacer"))
      .child(group("trailing", trailing_));
}

}  // namespace weft_kit::shell
