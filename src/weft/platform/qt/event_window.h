#pragma once

#include <QTimer>
#include <QWindow>

#include "weft/platform/qt/key_mapping.h"
#include "weft/platform/window.h"

class QVulkanInstance;

namespace weft::platform::qt {

class EventQueue;

/// The `QWindow` behind a window: it turns Qt's events into the platform's, and answers the input
/// method's questions.
class EventWindow final : public QWindow {
 public:
  EventWindow(WindowId id, EventQueue& queue);

  WindowId id() const { return id_; }
  void push(Event::What what, quint64 timestamp = 0);
  void set_text_input(const TextInput& input, bool restart);
  /// Makes Qt's update requests the window's ticks: on Wayland they come as the compositor asks
  /// for the frame after the last one presented. `period` is the display's refresh, in seconds.
  void set_update_ticks(bool on, double period);
  /// Before each present: the compositor is asked to call back once it has shown this frame.
  void about_to_present(QVulkanInstance& vulkan);
  /// What assistive technology sees of the window, where it has elements to show
  /// (`Accessibility`).
  QAccessibleInterface* accessibleRoot() const override;

 private:
  bool event(QEvent* event) override;

  void update_requested();
  void exposed();
  void resized();
  void key(QKeyEvent& event);
  void input_method(const QInputMethodEvent& event);
  void answer(QInputMethodQueryEvent& query) const;
  void button(const QMouseEvent& event);
  void wheel(const QWheelEvent& event);
  void gesture(const QNativeGestureEvent& event);
  void drag(QDropEvent& event);
  void end_drag();

  WindowId id_;
  EventQueue& queue_;
  KeyMapper keys_;
  TextInput text_input_;
  /// The composition the input method last showed, and one that a restart threw away: an input
  /// method may still commit that one after the focus has moved, into the next field.
  QString preedit_;
  QString discarded_;
  bool in_sight_ = false;
  bool update_ticks_ = false;
  double tick_period_ = 1.0 / 60;
  /// A compositor calls back only after a present: without one, the ticks go on at the refresh.
  QTimer unpresented_;
  bool full_screen_ = false;
  bool dragging_ = false;
  /// Qt starts a gesture before it says which; these have been reported as begun.
  bool magnifying_ = false;
  bool rotating_ = false;
};

}  // namespace weft::platform::qt
