/*
 * Builds popup menus, file dialogs and the about box as Qt widgets over a `QWindow`, and hands
 * each to the caller, who owns it. Each is filled in first, then tied to the parent by `attach`,
 * then shown. Menus and file dialogs report through `answer`: a menu carries its items' ids in the
 * actions' data and reads the picked one back, while a file dialog passes on the first selected
 * path. The callbacks hang on the widget itself, so they end with it.
 */
#include "weft/platform/qt/popups.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "base/overloaded.h"
#include "weft/platform/qt/convert.h"

namespace weft::platform::qt {
namespace {

using popup_menu::PopupItem;
using popup_menu::PopupMenu;

/// Qt reads an ampersand as a mnemonic, and what follows a tab as a shortcut.
QString label_of(const std::string& title) {
  // "Save & Quit" becomes "Save && Quit", which Qt draws with one ampersand. With tabs made
  // spaces, the one that `add_item` puts before a shortcut is the only one in a label.
  return to_qt(title).replace('&', "&&").replace('\t', ' ');
}

void add_item(QMenu& menu, const PopupItem& item) {
  QString label = label_of(item.title);
  // The shortcut is shown as text only; the action isn't given it, so Qt doesn't act on those
  // keys.
  if (item.shortcut) label += '\t' + to_qt(item.shortcut->label());
  QAction* action = menu.addAction(label);
  action->setData(QByteArray::fromStdString(item.id));
  action->setEnabled(item.enabled);
  // Only a checked item is made checkable, so the others aren't drawn as empty check boxes.
  action->setCheckable(item.checked);
  action->setChecked(item.checked);
  if (item.symbol) action->setIcon(QIcon::fromTheme(to_qt(*item.symbol)));
}

void fill(QMenu& menu, const PopupMenu& model) {
  const base::Overloaded add{[&](const PopupItem& item) { add_item(menu, item); },
                             [&](const popup_menu::Separator&) { menu.addSeparator(); },
                             [&](const popup_menu::Submenu& submenu) {
                               QMenu& nested = *menu.addMenu(label_of(submenu.title));
                               // A submenu is a window of its own and doesn't inherit its parent's
                               // palette. The copy comes before the nested `fill`, so deeper
                               // levels get it too, and `match_appearance` must have run before
                               // the outermost one.
                               nested.setPalette(menu.palette());
                               fill(nested, submenu.menu);
                             }};
  for (const popup_menu::Entry& entry : model.entries) std::visit(add, entry.value);
}

std::string id_of(const QAction& action) {
  return action.data().toByteArray().toStdString();
}

// Looks at the top level only, not inside submenus, and takes the first match. With no id, nothing
// compares equal and the result is null.
QAction* action_with_id(const QMenu& menu, const std::optional<std::string>& id) {
  for (QAction* action : menu.actions()) {
    if (id_of(*action) == id) return action;
  }
  return nullptr;
}

/// The desktop's own palette serves unless it is light under a dark window, or the reverse. Qt's
/// own style draws a menu on the base colour, edged a shade darker than the window colour: on a
/// dark window that edge needs a window colour well above the menu's, or the menu has no edge.
void match_appearance(QWidget& widget, bool dark) {
  // A window colour with lightness below 128 counts as dark. When that agrees with `dark`, the
  // desktop's palette is left alone.
  if ((widget.palette().window().color().lightness() < 128) == dark) return;
  const QColor ground = dark ? QColor(0x2b, 0x2b, 0x2e) : QColor(0xf4, 0xf4, 0xf5);
  // The arguments are the button and window colours. The dark window colour has a lightness of 114
  // against 44 for the menu's ground: clearly above it, yet still dark by the test above.
  QPalette palette(ground, dark ? QColor(0x6e, 0x6e, 0x76) : ground);
  palette.setColor(QPalette::Base, ground);
  palette.setColor(QPalette::Disabled, QPalette::Text, Qt::gray);
  // The highlight is carried over from the desktop's palette, so it must be read before
  // `setPalette` replaces that.
  palette.setBrush(QPalette::Highlight, widget.palette().highlight());
  palette.setBrush(QPalette::HighlightedText, widget.palette().highlightedText());
  widget.setPalette(palette);
}

void attach(QWidget& widget, QWindow& parent) {
  // Called for its effect: it creates the native window, without which `windowHandle()` is null.
  // Callers do this before showing the widget, so that it first appears as belonging to `parent`.
  widget.winId();
  widget.windowHandle()->setTransientParent(&parent);
}

QStringList name_filters(const std::vector<file_dialog::FileFilter>& filters) {
  QStringList result;
  for (const file_dialog::FileFilter& filter : filters) {
    QStringList patterns;
    // A filter "Images" with "png" and "jpg" comes out as "Images (*.png *.jpg)", the form Qt
    // parses.
    for (const std::string& extension : filter.extensions) patterns << "*." + to_qt(extension);
    result << to_qt(filter.name) + " (" + patterns.join(' ') + ')';
  }
  return result;
}

void set_kind(QFileDialog& dialog, file_dialog::FileDialogKind kind) {
  using enum file_dialog::FileDialogKind;
  dialog.setAcceptMode(kind == Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // `AnyFile` lets a save name a file that doesn't exist yet, while opening needs one that does.
  dialog.setFileMode(kind == Open   ? QFileDialog::ExistingFile
                     : kind == Save ? QFileDialog::AnyFile
                                    : QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, kind == Folder);
}

}  // namespace

std::unique_ptr<QWidget> show_menu(QWindow& parent, const PopupMenu& model,
                                   const MenuPlacement& placement, Answer answer) {
  auto menu = std::make_unique<QMenu>();
  match_appearance(*menu, placement.dark);
  fill(*menu, model);
  menu->setMinimumWidth(to_qt(Size{placement.min_width > 0 ? placement.min_width : 0, 0}).width());

  // Qt hides a menu before it says what was picked.
  auto picked = std::make_shared<std::optional<std::string>>();
  // The zero timer lets the pick arrive first: hiding queues the answer, `triggered` fills
  // `picked`, and then the timer reads it. A dismissed menu leaves `picked` empty. The menu is the
  // timer's context, so destroying it cancels an answer still queued.
  const auto answer_soon = [menu = menu.get(), picked, answer = std::move(answer)] {
    QTimer::singleShot(0, menu, [picked, answer] { answer(*picked); });
  };
  // The top menu's signal also covers picks made in its submenus, so one connection is enough.
  QObject::connect(menu.get(), &QMenu::triggered,
                   [picked](const QAction* action) { *picked = id_of(*action); });
  // Qt counts a menu of nothing but separators as empty too. It would never show, and so never
  // hide, so the answer is queued here; the caller still gets the widget before the answer comes.
  if (menu->isEmpty()) {
    answer_soon();
    return menu;
  }
  QObject::connect(menu.get(), &QMenu::aboutToHide, answer_soon);

  attach(*menu, parent);
  QAction* selected = action_with_id(*menu, model.selected);
  // With an action given, Qt places the menu so that this item lies at the location; with null,
  // the menu's corner goes there.
  menu->popup(parent.mapToGlobal(to_qt(placement.location)), selected);
  if (selected) menu->setActiveAction(selected);
  return menu;
}

std::unique_ptr<QWidget> show_file_dialog(QWindow& parent, file_dialog::FileDialogKind kind,
                                          const file_dialog::FileDialogOptions& options,
                                          Answer answer) {
  auto dialog = std::make_unique<QFileDialog>(nullptr, to_qt(options.title));
  set_kind(*dialog, kind);
  if (options.directory) dialog->setDirectory(to_qt(*options.directory));
  if (options.file_name) dialog->selectFile(to_qt(*options.file_name));
  if (!options.filters.empty()) dialog->setNameFilters(name_filters(options.filters));

  QObject::connect(dialog.get(), &QDialog::finished,
                   [dialog = dialog.get(), answer = std::move(answer)](int result) {
                     // The raw pointer is held by the dialog's own connection, so it isn't used
                     // after the dialog is gone.
                     const QStringList paths = dialog->selectedFiles();
                     if (result != QDialog::Accepted || paths.empty()) return answer(std::nullopt);
                     // Encodes the name as the file system's bytes, which is the form the answer
                     // takes, rather than as display text.
                     answer(QFile::encodeName(paths.front()).toStdString());
                   });
  // Blocks the parent window but not the application's others. Qt ignores a change of modality on
  // a visible widget, so this comes before `show`.
  dialog->setWindowModality(Qt::WindowModal);
  attach(*dialog, parent);
  dialog->show();
  return dialog;
}

std::unique_ptr<QWidget> show_about_box(QWindow& parent, const std::string& name) {
  // The title is plain text, but the body is read as HTML, so the name is escaped there: "A<B"
  // would otherwise start a tag.
  auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, "About " + to_qt(name),
                                           "<h3>" + to_qt(name).toHtmlEscaped() + "</h3>",
                                           QMessageBox::Ok);
  box->setTextFormat(Qt::RichText);
  box->setIconPixmap(QGuiApplication::windowIcon().pixmap(64, 64));
  // Wide enough for the title bar to show the whole title.
  box->setStyleSheet("QLabel { min-width: 16em; }");
  box->setWindowModality(Qt::NonModal);
  attach(*box, parent);
  box->show();
  return box;
}

}  // namespace weft::platform::qt
