#include "quillet/views/shell/toasts.h"

#include <algorithm>

#include "quillet/ops/pump.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/shared/icons.h"
#include "weft_kit/controls/toast.h"

namespace quillet::views {
namespace {

using state::Toast;

El lead(const Kit& kit, Toast::Kind kind) {
  switch (kind) {
    case Toast::Kind::Neutral: return el::icon(icons::kInfo, 16).color(kit.palette.icon_muted);
    case Toast::Kind::Success:
      return el::icon(icons::kCheckCircle, 16).color(kit.palette.success.text);
    case Toast::Kind::Error: return el::icon(icons::kError, 16).color(kit.palette.danger.text);
  }
  std::unreachable();
}

/// The corner's distance from the window's bottom edge, and the room the toasts keep from what
/// they rise above and from the window's top edge.
constexpr float kBottom = 48;
constexpr float kClearance = 12;
constexpr float kTop = 48;

/// The region's size as it was laid out, or, in the frame it comes in, as its cards will be: a
/// card of a title this tall, a detail line adding the other, with the gap between cards.
constexpr float kTitleCardHeight = 44;
constexpr float kDetailHeight = 24;
constexpr float kCardGap = 12;
weft::Size region_size(const App& app, Ui ui) {
  if (const auto laid_out = ui.cx.layout_size("toast-region")) return *laid_out;
  float height = -kCardGap;
  for (const Toast& toast : app.toasts)
    height += kCardGap + kTitleCardHeight + (toast.detail ? kDetailHeight : 0);
  return {weft_kit::Toast::kWidth, height};
}

/// How far above the window's bottom edge the region lies.
float bottom_inset(const App& app, Ui ui, float right, std::optional<weft::Rect> avoid) {
  const auto window = ui.cx.layout_size("kit-root");
  if (!avoid || !window) return kBottom;
  const weft::Size size = region_size(app, ui);
  const weft::Rect corner{window->width - right - size.width,
                          window->height - kBottom - size.height, size.width, size.height};
  if (!corner.intersects(*avoid) || avoid->y - kClearance - size.height < kTop) return kBottom;
  return window->height - avoid->y + kClearance;
}

}  // namespace

void toasts(const App& app, Ui ui, float right, std::optional<weft::Rect> avoid) {
  if (app.toasts.empty()) return;
  weft_kit::ToastRegion region;
  for (const Toast& toast : app.toasts) {
    // A toast may carry a database's words, or a name.
    weft_kit::Toast card("toast" + std::to_string(toast.id), ops::visible_text(toast.text));
    card.lead(lead(ui.kit, toast.kind));
    if (toast.detail) card.description(ops::visible_text(*toast.detail));
    card.on_close([id = toast.id](App& later) { ops::dismiss_toast(later, id); });
    El built = card.build(ui.kit);
    region.toast(built.role(toast.kind == Toast::Kind::Error ? "alert" : "status"));
  }
  const float bottom = bottom_inset(app, ui, right, avoid);
  ui.overlays.push_back(region.build().pin({.right = right, .bottom = bottom}));
}

}  // namespace quillet::views
