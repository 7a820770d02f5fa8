#pragma once

#include <QDBusConnection>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "weft/events/file_dialog.h"
#include "weft/platform/qt/popups.h"

class QObject;
class QWindow;

namespace weft::platform::qt {

/// A file dialog over `parent`: the desktop's own file chooser, through the desktop portal on
/// `bus`, or the toolkit's dialog where the bus has no portal that offers one. Returns at once and
/// calls `answer` from Qt's loop with the chosen path, or with nothing when the user cancelled or
/// the chooser gave no local file. Destroying the object takes the dialog down without an answer.
std::unique_ptr<QObject> show_file_chooser(QDBusConnection bus, QWindow& parent,
                                           file_dialog::FileDialogKind kind,
                                           const file_dialog::FileDialogOptions& options,
                                           Answer answer);

/// The local path that a file URI names, its escapes decoded to the bytes they stand for; none for
/// another scheme, another host, an escape that is broken or stands for a NUL, or a query or
/// fragment.
std::optional<std::string> path_of_file_uri(std::string_view uri);

}  // namespace weft::platform::qt
