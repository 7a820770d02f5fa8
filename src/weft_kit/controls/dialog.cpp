#include "weft_kit/controls/dialog.h"

#include "weft_kit/controls/button.h"

namespace weft_kit {
namespace {

/// So much more of the free room than the other spacers take, that it has its part before them.
constexpr float kRiseFirst = 1e4f;

El full_window(std::string key) {
  return el::column().key(std::move(key)).absolute(0, 0).w_full().h_full();
}

}  // namespace

void Dialog::build(const Kit& kit, Overlays& overlays) {
  if (!open_ || !on_close_) return;
  overlays.push_back(
      full_window(key_ + "-scrim").fill(kit.palette.scrim).token_motion(kit.overlay_spring));
  El layer = full_window(key_ + "-layer").padding(16).items_center();
  if (rise_ <= 0) {
    overlays.push_back(layer.justify_center().child(panel(kit)));
    return;
  }
  // Centred as if it were `rise_` shorter: the last spacer takes its part of the free room first,
  // and the other two share the rest. A dialog that fills the window leaves them nothing.
  layer.child(el::spacer().key("above")).child(panel(kit)).child(el::spacer().key("below"));
  overlays.push_back(layer.child(el::spacer().key("rise").grow(kRiseFirst).max_h(rise_)));
}

El Dialog::panel(const Kit& kit) {
  El body = el::column().key("body").w_full().shrink().min_h(0).children(std::move(children_));
  if (!compact_) body.grow();

  El panel = el::column(header(kit), std::move(body)).key(key_ + "-dialog").role("dialog");
  panel.label(title_).w_full().max_w(width_).shrink().min_h(0);
  panel.radius(6).fill(kit.palette.layer_01).token_motion(spring_.value_or(kit.overlay_spring));
  panel.modal(on_close_, click_outside_);
  if (!compact_) panel.h(368);
  return shadows(kit, std::move(panel), kit.elevation.overlay);
}

El Dialog::header(const Kit& kit) {
  TextStyle heading = with_line_height(kit.body_strong, description_ ? 20 : 16);
  if (description_) {
    heading.size = 15;
    heading.letter_spacing = -0.13f;
  }
  // A step of the dialog names itself at once.
  El titles = el::column().grow().shrink().gap(4).declare_motion(weft::el::declared::appear);
  titles.child(el::text(title_).font(heading).color(kit.palette.text_base).wrap_anywhere());
  if (description_) {
    titles.child(el::text(std::move(*description_))
                     .font(with_line_height(kit.body, 20))
                     .color(kit.palette.text_muted)
                     .wrap_anywhere());
  }

  El close = IconButton(*kit.icons.close)
                 .label("Close")
                 .variant(IconButtonVariant::Ghost)
                 .size(ControlSize::Medium)
                 .on_press(on_close_)
                 .build(kit);
  close.key("close").size(20, 20).mt(-2).mr(-2);
  return el::row(std::move(titles), std::move(close))
      .key("header")
      .w_full()
      .padding(16)
      .items_start();
}

}  // namespace weft_kit
