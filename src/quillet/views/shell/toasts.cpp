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

}  // namespace

void toasts(const App& app, Ui ui, float right) {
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
  ui.overlays.push_back(region.build().pin({.right = right, .bottom = 48}));
}

}  // namespace quillet::views
