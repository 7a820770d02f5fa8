#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "weft/events/popup_menu.h"

namespace weft::platform::qt {

/// One item's properties, as the menu protocol lists them.
struct ItemProperties {
  int id = 0;
  QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& argument, const ItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, ItemProperties& item);

/// A window's menus in the desktop's global menu bar, where a registrar for one runs on the
/// session bus: published there in the common menu protocol, under the window's X11 number, and
/// offered again to every registrar that starts later. A pick comes back through `picked` with the
/// item's id and the version of the menus it was made in, a registrar's refusal through `failed`,
/// both on the main thread.
class GlobalMenu : public QDBusVirtualObject {
 public:
  using Picked = std::function<void(const std::string& id, std::uint64_t version)>;
  using Failed = std::function<void(std::string reason)>;

  /// None without a window number or a session bus. A registrar need not run yet.
  static std::unique_ptr<GlobalMenu> publish(std::uint32_t window_number,
                                             const popup_menu::PopupMenu& menu,
                                             std::uint64_t version, Picked picked, Failed failed);
  ~GlobalMenu() override;

  /// Replaces the menus, and tells the bar that shows them.
  void set_menu(const popup_menu::PopupMenu& menu, std::uint64_t version);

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

  GlobalMenu(std::uint32_t window_number, Picked picked, Failed failed);
  void add(const popup_menu::PopupMenu& menu, std::int32_t parent);
  /// Asks the registrar that runs now to show the menus. `attempt` counts the tries of one that
  /// was not ready.
  void register_window(int attempt = 0);
  QVariantMap properties(std::int32_t id) const;
  QVariant layout(std::int32_t id, int depth) const;
  QDBusMessage answer(const QDBusMessage& message) const;
  void event(std::int32_t id, const QString& kind);

  std::uint32_t window_number_;
  QString path_;
  Picked picked_;
  Failed failed_;
  /// The bus may ask from a thread of its own.
  mutable std::mutex mutex_;
  std::vector<Node> nodes_;
  std::uint64_t version_ = 0;
  /// Of the layout, as the protocol counts them; a bar fetches the layout again when it rises.
  std::uint32_t revision_ = 0;
};

}  // namespace weft::platform::qt

Q_DECLARE_METATYPE(weft::platform::qt::ItemProperties)
