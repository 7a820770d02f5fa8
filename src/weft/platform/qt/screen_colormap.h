#pragma once

#include <QObject>

namespace weft::platform::qt {

/// Puts each X11 window the toolkit makes on the colormap of its screen where it has the screen's
/// own visual. The toolkit would give the application's windows a colormap of their own, and
/// whatever reads the screen window by window through colormaps (a whole-screen capture, such as
/// `xwd -root`) then reads a dialog through the window of the same colormap beneath it, whose
/// covered part the server gives as black.
class ScreenColormap final : public QObject {
 public:
  /// Watches every window of the application while it lives; does nothing off X11.
  ScreenColormap();

  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace weft::platform::qt
