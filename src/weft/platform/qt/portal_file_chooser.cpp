// File dialogs through the desktop portal's file chooser, which shows the desktop's own dialog
// over the window that asked: an X11 window by its number, a Wayland one by the handle of its
// exported surface, where the compositor exports surfaces.

#include "weft/platform/qt/portal_file_chooser.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QList>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <utility>

#include <qpa/qplatformnativeinterface.h>

#include "base/ascii.h"
#include "base/percent.h"
#include "weft/platform/qt/convert.h"
#include "weft/platform/qt/portal_request.h"
#include "weft/platform/qt/session.h"
#include "weft/platform/qt/wayland_export.h"

namespace weft::platform::qt {
namespace {

constexpr auto kInterface = "org.freedesktop.portal.FileChooser";
/// Long enough for the desktop to start its portal on the first call.
constexpr int kPatienceMs = 10'000;

/// One pattern of a filter: a glob (0) or a MIME type (1).
struct FilterRule {
  uint kind = 0;
  QString pattern;
};

struct Filter {
  QString name;
  QList<FilterRule> rules;
};

QDBusArgument& operator<<(QDBusArgument& argument, const FilterRule& rule) {
  argument.beginStructure();
  argument << rule.kind << rule.pattern;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FilterRule& rule) {
  argument.beginStructure();
  argument >> rule.kind >> rule.pattern;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const Filter& filter) {
  argument.beginStructure();
  argument << filter.name << filter.rules;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Filter& filter) {
  argument.beginStructure();
  argument >> filter.name >> filter.rules;
  argument.endStructure();
  return argument;
}

}  // namespace
}  // namespace weft::platform::qt

Q_DECLARE_METATYPE(weft::platform::qt::FilterRule)
Q_DECLARE_METATYPE(weft::platform::qt::Filter)

namespace weft::platform::qt {
namespace {

using file_dialog::FileDialogKind;
using file_dialog::FileDialogOptions;
using Outcome = portal::Response::Outcome;

/// How the portal knows the window to put its dialog over: on Wayland by a handle to its surface,
/// which holds while `exported` lives. Empty where it can't be told.
QString parent_of(QWindow& window, std::unique_ptr<WaylandExport>& exported) {
  if (QGuiApplication::platformName() == "xcb") return "x11:" + QString::number(window.winId(), 16);
  auto* native = QGuiApplication::platformNativeInterface();
  if (!on_wayland() || !native) return {};
  exported = WaylandExport::open(
      static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")),
      static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window)));
  return exported ? "wayland:" + QString::fromStdString(exported->handle()) : QString();
}

/// A path as the portal takes it: its bytes, ended by a NUL.
QByteArray path_bytes(const std::string& path) {
  return {path.c_str(), static_cast<qsizetype>(path.size() + 1)};
}

QVariantMap options_of(FileDialogKind kind, const FileDialogOptions& options) {
  QList<Filter> filters;
  for (const file_dialog::FileFilter& filter : options.filters) {
    Filter& given = filters.emplace_back(Filter{to_qt(filter.name), {}});
    for (const std::string& extension : filter.extensions) {
      given.rules.push_back({0, "*." + to_qt(extension)});
    }
  }
  QVariantMap result{{"modal", true}};
  if (!filters.empty()) result["filters"] = QVariant::fromValue(filters);
  if (options.directory) result["current_folder"] = path_bytes(*options.directory);
  if (kind == FileDialogKind::Save) {
    if (options.file_name) result["current_name"] = to_qt(*options.file_name);
  } else {
    result["multiple"] = false;
    result["directory"] = kind == FileDialogKind::Folder;
  }
  return result;
}

class FileChooser final : public QObject {
 public:
  FileChooser(const QDBusConnection& bus, QWindow& parent, FileDialogKind kind,
              FileDialogOptions options, Answer answer)
      : parent_(parent), kind_(kind), options_(std::move(options)), answer_(std::move(answer)) {
    if (!bus.isConnected()) {
      fall_back();
      return;
    }
    request_ = std::make_unique<portal::Request>(
        bus, kInterface, kind == FileDialogKind::Save ? "SaveFile" : "OpenFile",
        QVariantList{parent_of(parent, exported_), to_qt(options_.title)},
        options_of(kind, options_), [this](const portal::Response& response) { take(response); },
        kPatienceMs);
  }

 private:
  void take(const portal::Response& response) {
    if (response.outcome == Outcome::Failed) return fall_back();
    if (response.outcome != Outcome::Done) return answer_(std::nullopt);
    const QStringList uris = qdbus_cast<QStringList>(response.results.value("uris"));
    std::optional<std::string> path;
    if (!uris.empty()) path = path_of_file_uri(uris.front().toStdString());
    if (!path) std::fputs("weft: the desktop's file chooser gave no local file\n", stderr);
    answer_(std::move(path));
  }

  /// The toolkit's dialog, where no portal answers.
  void fall_back() {
    request_.reset();
    dialog_ = show_file_dialog(parent_, kind_, options_, answer_);
  }

  QWindow& parent_;
  FileDialogKind kind_;
  FileDialogOptions options_;
  Answer answer_;
  std::unique_ptr<WaylandExport> exported_;
  std::unique_ptr<portal::Request> request_;
  std::unique_ptr<QWidget> dialog_;
};

}  // namespace

std::unique_ptr<QObject> show_file_chooser(QDBusConnection bus, QWindow& parent,
                                           FileDialogKind kind, const FileDialogOptions& options,
                                           Answer answer) {
  qDBusRegisterMetaType<FilterRule>();
  qDBusRegisterMetaType<QList<FilterRule>>();
  qDBusRegisterMetaType<Filter>();
  qDBusRegisterMetaType<QList<Filter>>();
  return std::make_unique<FileChooser>(bus, parent, kind, options, std::move(answer));
}

std::optional<std::string> path_of_file_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!base::ascii::starts_with_ignoring_case(uri, kScheme)) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && !base::ascii::equal_ignoring_case(host, "localhost")) return std::nullopt;
  uri.remove_prefix(slash);
  if (uri.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto path = base::percent::decode_exactly(uri);
  // No file's path holds a NUL.
  if (!path || path->contains('\0')) return std::nullopt;
  return path;
}

}  // namespace weft::platform::qt
