#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "weft/el/popup_menu.h"

namespace weft::platform::qt {

/// One item's properties, as the menu protocol lists them.
struct ItemProperties {
  int id = 0;
  QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& argument, const ItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, ItemProperties& item);

/// A window's menus in the desktop's global menu bar, where a registrar for one runs on the
/// session bus: published there in the common menu protocol, under the window's X11 number. A
/// pick comes back through `picked` with the item's id, on the main thread.
class GlobalMenu : public QDBusVirtualObject {
 public:
  /// None when no registrar runs, or it refuses the window.
  static std::unique_ptr<GlobalMenu> publish(std::uint32_t window_number,
                                             const popup_menu::PopupMenu& menu,
                                             std::function<void(const std::string&)> picked);
  ~GlobalMenu() override;

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  /// The object's path on the bus.
  const QString& path() const { return path_; }

 private:
  /// One entry of the menu, numbered by its place: 0 is the root.
  struct Node {
    popup_menu::Entry entry;
    std::vector<std::int32_t> children;
  };

  GlobalMenu(std::uint32_t window_number, const popup_menu::PopupMenu& menu,
             std::function<void(const std::string&)> picked);
  void add(const popup_menu::PopupMenu& menu, std::int32_t parent);
  QVariantMap properties(std::int32_t id) const;
  QVariant layout(std::int32_t id, int depth) const;
  QDBusMessage answer(const QDBusMessage& message) const;
  void event(std::int32_t id, const QString& kind);

  std::uint32_t window_number_;
  QString path_;
  std::vector<Node> nodes_;
  std::function<void(const std::string&)> picked_;
};

}  // namespace weft::platform::qt

Q_DECLARE_METATYPE(weft::platform::qt::ItemProperties)
