#include "quillet/views/agents/agents_view.h"

#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"

namespace quillet::views {

El agents_view(const App&, Ui ui) {
  return el::column(empty_state(ui.kit, icons::kTable, "Agents", ""));
}

}  // namespace quillet::views
