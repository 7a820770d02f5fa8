#pragma once

#include <QObject>
#include <QPointF>
#include <QTimer>
#include <map>
#include <optional>
#include <string>

#include "weft/core/geometry.h"
#include "weft/platform/window.h"

class QWindow;

namespace weft::platform::qt {

/// The toolkit's own tooltips over one window: a text shows once the pointer has rested in its
/// area for a moment, and goes when the pointer leaves it, presses or the area goes. Areas are in
/// window points. Main thread only.
class Tooltips final : public QObject {
 public:
  explicit Tooltips(QWindow& window);
  ~Tooltips() override;

  TooltipTag add(Rect area, const std::string& text);
  void remove(TooltipTag tag);

 private:
  struct Tip {
    Rect area;
    QString text;
  };

  bool eventFilter(QObject* watched, QEvent* event) override;
  void moved(QPointF point);
  void show_due();
  void hide();

  QWindow& window_;
  std::map<TooltipTag, Tip> tips_;
  TooltipTag last_tag_ = 0;
  /// The one under the pointer, and whether its text is up.
  std::optional<TooltipTag> under_;
  bool shown_ = false;
  QPointF pointer_;
  QTimer rest_;
};

}  // namespace weft::platform::qt
