#include "quillet/views/agents/approvals_view.h"

#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"

namespace quillet::views {

El approvals_view(const App&, Ui ui) {
  return el::column(empty_state(ui.kit, icons::kTable, "Approvals", ""));
}

}  // namespace quillet::views
