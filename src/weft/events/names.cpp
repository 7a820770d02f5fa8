// The names under which the event log and the traces write enumerations.

#include <array>
#include <utility>

#include "weft/events/drag_out.h"
#include "weft/events/events.h"
#include "weft/events/file_dialog.h"

namespace weft {

std::string_view el::to_string(Phase phase) {
  return std::array{"Down", "Move", "Up"}[std::to_underlying(phase)];
}

std::string_view drag_out::to_string(DragOutcome outcome) {
  return std::array{"Copied", "Moved", "Linked", "Cancelled"}[std::to_underlying(outcome)];
}

std::string_view file_dialog::to_string(FileDialogKind kind) {
  return std::array{"Open", "Save", "Folder"}[std::to_underlying(kind)];
}

}  // namespace weft
