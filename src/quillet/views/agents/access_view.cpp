#include "quillet/views/agents/access_view.h"

#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"

namespace quillet::views {

El access_view(const App&, Ui ui) {
  return el::column(empty_state(ui.kit, icons::kTable, "Access", ""));
}

}  // namespace quillet::views
