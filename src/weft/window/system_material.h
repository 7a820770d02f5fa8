#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/platform/window.h"
#include "weft/runtime/tree/material_draw.h"

// The desktop's own translucent materials, shown in views beneath a window's pixels in place of
// the boxes that ask for them, for a desktop that has such views
// (`platform::Capabilities::native_materials`). Elsewhere paint fills those boxes flat. Main thread
// only.
namespace weft::system_material {

/// How the views follow the frames, as `WEFT_SYSTEM_MATERIAL` chooses.
enum class Mode : std::uint8_t {
  /// The views change in the transaction that presents the frame, and appear with it.
  Synced,
  /// As `Synced`, with the older effect view for every material.
  Legacy,
  /// The views change just before the frame is presented.
  Unsynced,
  /// No views; the boxes are filled flat.
  Off,
};

/// "off" or "0", "legacy" and "unsynced", exactly, between white space; anything else is synced.
Mode mode_of(std::optional<std::string_view> setting);
Mode mode_from_environment();

/// The one corner radius that a view takes: the largest of `radii` and 0, within half the smaller
/// side. A NaN is passed over.
float clamp_radius(Corners radii, Size size);

/// A view, or a material that wants one: its kind, where `legacy` is the effect view, and the
/// element it shows.
struct Claim {
  bool legacy = false;
  std::optional<runtime::NodeId> node{};
};
/// Gives each wanted material a view of its kind, at most one each: the view that showed its
/// element if there is one, else the first left over; none when they have run out.
std::vector<std::optional<std::size_t>> assign(std::span<const Claim> views,
                                               std::span<const Claim> wanted);

/// Whether the window presents its frames in the transactions of its views: while a frame asks
/// for it, while materials are attached, or while the window is resized live.
class PresentFlag {
 public:
  enum class Input : std::uint8_t { Requested, Materials, Live };

  /// Answers whether that changed the outcome, which then goes to the window.
  bool set(Input input, bool on, platform::Window& window);
  bool applied() const { return applied_; }

 private:
  bool requested_ = false;
  bool materials_ = false;
  bool live_ = false;
  bool applied_ = false;
};

/// Keeps a window's material views in line with the material records of each frame it presents,
/// reusing them by element first and by kind second.
class Materials {
 public:
  /// At most this many records of a frame get a view.
  static constexpr std::size_t kMostViews = 4;

  /// `glass` where the desktop has the newer kind of view.
  Materials(Mode mode, bool glass) : mode_(mode), glass_(glass) {}
  Materials(const Materials&) = delete;
  Materials& operator=(const Materials&) = delete;

  /// Before each frame is presented, whether its surface is `translucent` and it `has_records`.
  /// Answers whether the views were attached just now: the frame must then be painted again,
  /// without the boxes they show. Detaching leaves the views to the next `present`, which hides
  /// them.
  bool update(platform::Window& window, bool translucent, bool has_records);
  bool attached() const { return attached_; }
  /// A live resize starts or ends.
  void set_live(platform::Window& window, bool live);
  /// Whether the window itself asks for frames presented in transactions, as while it animates
  /// its frame.
  void set_requested(platform::Window& window, bool requested);
  bool presents_with_transaction() const { return flag_.applied(); }
  /// Presents the frame through `present`, with the views brought in line with `records`, in
  /// device pixels of `scale` per point.
  void present(platform::Window& window, std::span<const runtime::MaterialDraw> records,
               float scale, const std::function<void()>& present);
  /// Takes the views down, as when the window goes.
  void clear(platform::Window& window);

  /// One view, as the window was last told.
  struct Slot {
    platform::MaterialView view = 0;
    bool legacy = false;
    std::optional<runtime::NodeId> node{};
    /// None while hidden.
    std::optional<float> alpha{};
    /// In window points. None for a view not yet shaped.
    std::optional<Rect> frame{};
    float radius = 0;
    bool continuous = false;
  };
  const std::vector<Slot>& slots() const { return slots_; }

 private:
  void sync(platform::Window& window, std::span<const runtime::MaterialDraw> records, float scale);
  void drop_spares(platform::Window& window);

  Mode mode_;
  bool glass_;
  PresentFlag flag_;
  std::vector<Slot> slots_;
  bool attached_ = false;
};

}  // namespace weft::system_material
