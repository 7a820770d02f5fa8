#include "quillet/views/agents/activity_view.h"

#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"

namespace quillet::views {

El activity_view(const App&, Ui ui) {
  return el::column(empty_state(ui.kit, icons::kTable, "Activity", ""));
}

bool activity_keys(App&, const KeyEvent&, Tx&) {
  return false;
}

}  // namespace quillet::views
