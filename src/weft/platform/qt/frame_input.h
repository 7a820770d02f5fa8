#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>

#include <xcb/xcb.h>

class QWindow;

namespace weft::platform::qt {

/// A window manager's frame takes the pointer over all the window's area, whatever the window's
/// own input shape says, so a window that lets the pointer through has its frame do so too: with
/// an empty input shape, set again whenever the window is put into another frame or the window
/// manager shapes the frame anew.
class FrameInput final : public QAbstractNativeEventFilter {
 public:
  /// `window` must outlive this.
  explicit FrameInput(const QWindow& window);
  ~FrameInput() override;
  FrameInput(const FrameInput&) = delete;
  FrameInput& operator=(const FrameInput&) = delete;

  void set_through(bool through);

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  void apply();

  const QWindow& window_;
  xcb_connection_t* connection_ = nullptr;
  /// The frame that we emptied the input shape of.
  xcb_window_t frame_ = XCB_NONE;
  /// The type of the shape extension's notice of a changed shape; 0 without the extension.
  std::uint8_t shape_notify_ = 0;
  bool through_ = false;
};

}  // namespace weft::platform::qt
