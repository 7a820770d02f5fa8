/*
 * Builds notification cards and the corner region that stacks them. A card has a top row of
 * optional lead, text and optional close button, with the actions on a row below. Both builds move
 * their contents out, so each object is good for one build.
 */
#include "weft_kit/controls/toast.h"

namespace weft_kit {

El Toast::build(const Kit& kit) {
  El card = el::column(top_row(kit)).role("status").key(std::move(key_));
  card.w(kWidth).padding(12).gap(12).radius(8).fill(kit.palette.layer_01);
  card.transition({.enter_spring = Spring::smooth(0.3f), .exit_spring = Spring::smooth(0.24f)});
  card.motion(Spring::smooth(0.28f));
  if (!actions_.empty()) {
    // The indent is the 16 of the lead plus the gap of 12, which lines the actions up with the
    // text. It stays 28 even without a lead.
    card.child(el::row().key("actions").pl(28).gap(8).flex_wrap().children(std::move(actions_)));
  }
  return shadows(kit, std::move(card), kit.elevation.floating);
}

El Toast::top_row(const Kit& kit) {
  const Palette& colors = kit.palette;
  El content = el::column().key("content").grow().shrink().gap(4);
  // The title is used again for the help text below, so it is not moved here, unlike the
  // description.
  content.child(el::text(title_)
                    .key("title")
                    .font(with_line_height(kit.body_strong, 20))
                    .color(colors.text_base)
                    .truncate()
                    .help(title_)
                    .help_if_elided());
  if (description_) {
    content.child(el::text(std::move(*description_))
                      .key("description")
                      .font(kit.body)
                      .color(colors.text_muted)
                      .wrap_anywhere()
                      .w_full());
  }

  El top = el::row().key("top").w_full().gap(12).items_start();
  // The box is 20 high like the title's line, so the lead is centred on the title and not on the
  // whole text.
  if (lead_) top.child(el::row(std::move(lead_)).key("icon").size(16, 20).center());
  top.child(std::move(content));
  // Without a handler there is no close button, and the text takes its room.
  if (on_close_) {
    El close = el::row(el::icon(*kit.icons.close, 16).color(colors.icon_muted));
    close.key("close").label("Close").size(20, 20).center().radius(4);
    top.child(kit.interactive(close.on_press(std::move(on_close_))));
  }
  return top;
}

El ToastRegion::build() {
  return el::column()
      .role("region")
      .key("toast-region")
      .label("Notifications")
      .gap(12)
      .pin({.right = 32, .bottom = 48})
      .children(std::move(toasts_));
}

}  // namespace weft_kit
