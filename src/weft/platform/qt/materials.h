#pragma once

#include <map>
#include <memory>
#include <optional>

#include "weft/core/geometry.h"
#include "weft/platform/window.h"

class QWindow;

namespace weft::platform::qt {

class WaylandBlur;

/// Whether the compositing manager on X11 blurs what lies behind the regions of a window that
/// ask for it: such a manager announces `_KDE_NET_WM_BLUR_BEHIND_REGION` on the root window.
bool blurs_behind();

/// The materials of one window: the regions behind which the compositor blurs what lies under
/// the window, on X11 as the window's property and on Wayland as its surface's blurred region.
/// A material is the flat fill the paint gives it; the views exist only for that region.
class Materials {
 public:
  /// `window` must outlive this.
  explicit Materials(QWindow& window);
  ~Materials();
  Materials(const Materials&) = delete;
  Materials& operator=(const Materials&) = delete;

  /// None where no compositor blurs behind windows.
  std::optional<MaterialView> add();
  void set_alpha(MaterialView view, float alpha);
  /// `frame` in window points.
  void set_shape(MaterialView view, Rect frame, float radius);
  void remove(MaterialView view);

  /// Before a frame is presented: the X11 regions are in pixels, which a new scale moves under
  /// the same points.
  void follow_scale();
  /// When the window's Wayland surface goes, which takes its blurred region with it.
  void forget_surface();

 private:
  void update_blur();
  void update_wayland_blur();

  struct Material {
    /// In window points.
    Rect frame{};
    float radius = 0;
    bool shown = false;
  };

  QWindow& window_;
  std::unique_ptr<WaylandBlur> wayland_blur_;
  std::map<MaterialView, Material> materials_;
  MaterialView last_material_ = 0;
  /// The scale the blurred regions were given in, while there are any.
  std::optional<double> blur_scale_;
};

}  // namespace weft::platform::qt
