#include "quillet/views/data/sql_view.h"

#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"

namespace quillet::views {

El sql_view(const App&, Ui ui) {
  return el::column(empty_state(ui.kit, icons::kTable, "SQL", ""));
}

bool sql_keys(App&, const KeyEvent&, Tx&) {
  return false;
}

}  // namespace quillet::views
