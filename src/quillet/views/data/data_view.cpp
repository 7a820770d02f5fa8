#include "quillet/views/data/data_view.h"

#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"

namespace quillet::views {

El data_view(const App&, Ui ui) {
  return el::column(empty_state(ui.kit, icons::kTable, "Data", ""));
}

bool data_keys(App&, const KeyEvent&, Tx&) {
  return false;
}

}  // namespace quillet::views
