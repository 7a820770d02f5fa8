#include "quillet/views/data/structure_view.h"

#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"

namespace quillet::views {

El structure_view(const App&, Ui ui) {
  return el::column(empty_state(ui.kit, icons::kTable, "Structure", ""));
}

}  // namespace quillet::views
