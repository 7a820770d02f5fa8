#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "weft/events/file_dialog.h"
#include "weft/events/popup_menu.h"

class QWidget;
class QWindow;

// Menus and file dialogs over a window. Both return at once and call `answer` from Qt's loop, with
// nothing when the user chose nothing. Destroying the widget takes it down without an answer.
namespace weft::platform::qt {

using Answer = std::function<void(std::optional<std::string>)>;

struct MenuPlacement {
  /// In the parent's points.
  Point location{};
  float min_width = 0;
  bool dark = false;
};

std::unique_ptr<QWidget> show_menu(QWindow& parent, const popup_menu::PopupMenu& menu,
                                   const MenuPlacement& placement, Answer answer);

std::unique_ptr<QWidget> show_file_dialog(QWindow& parent, file_dialog::FileDialogKind kind,
                                          const file_dialog::FileDialogOptions& options,
                                          Answer answer);

/// The application's about box beside `parent`, which closes when the user closes it or when the
/// widget is destroyed.
std::unique_ptr<QWidget> show_about_box(QWindow& parent, const std::string& name);

}  // namespace weft::platform::qt
