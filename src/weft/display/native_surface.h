// Frames made outside paint, such as a video's, reach the screen through a native surface: a
// producer pushes them from any thread, paint draws the surface as part of an element, and the
// renderer uploads the newest frame and reports back when it was submitted and completed.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "weft/core/clock_followers.h"
#include "weft/core/live_source.h"

namespace weft {

class NativeSurface;

/// When a frame is expected on screen, in seconds on the platform's clock.
struct PresentAt {
  /// None when the window does not know: the frame is for now, on the clock the media plays on.
  std::optional<double> seconds;
};
/// The time a frame is made for: a virtual clock's seconds in headless and scripted runs, else
/// when it is expected to be shown.
using FrameTime = std::variant<double, PresentAt>;

/// What a surface that shows a video asks of it, once per painted frame, on the main thread.
class SurfaceVideo {
 public:
  struct Pulled {
    /// Grows with every change a viewer could see.
    std::uint64_t generation = 0;
    /// The video goes on changing, so the window should draw another frame.
    bool wants_frame = false;
  };

  virtual ~SurfaceVideo() = default;
  /// Brings the surface's frame up to date for the time; `wake` is the window's, woken when the
  /// video changes on another thread, and `followers` the clock of a window on a virtual clock,
  /// which a video may join to move between the frames that pull it.
  virtual Pulled pull(NativeSurface& surface, FrameTime time,
                      const std::shared_ptr<live::Wake>& wake, ClockSubscription* followers) = 0;
  virtual std::uint64_t generation() const = 0;
};

/// The 2 × 2 matrix that maps the shown image into the buffer's unturned space. Its entries are
/// -1, 0 or 1: a diagonal flips, an anti-diagonal turns by a quarter.
struct Orient {
  std::int8_t a = 1;
  std::int8_t b = 0;
  std::int8_t c = 0;
  std::int8_t d = 1;

  /// From the upper 2 × 2 of an affine transform; identity unless it is a flip or a quarter turn
  /// within 0.001.
  static Orient from_transform(double a, double b, double c, double d);
  /// The shown image is the buffer's with width and height swapped.
  bool quarter_turn() const { return a == 0; }

  bool operator==(const Orient&) const = default;
};

/// How a frame's bytes are laid out. NV12 has a full-size luma plane and a half-size plane of
/// interleaved Cb, Cr pairs; 4:2:0 in three planes has a full-size luma plane, then half-size Cb
/// and Cr planes.
enum class PixelFormat : std::uint8_t {
  /// Blue, green, red and alpha, straight.
  Bgra = 0,
  /// Luma from 16 to 235, chroma from 16 to 240.
  Nv12Video = 1,
  Nv12Full = 2,
  Planar420Video = 3,
  Planar420Full = 4,
};

/// What a producer pushes. BGRA uses `plane0` alone.
struct ByteFrame {
  std::vector<std::uint8_t> plane0;
  std::vector<std::uint8_t> plane1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  /// BT.709 rather than BT.601 coefficients; NV12 only.
  bool matrix_709 = false;
  /// Encoded with BT.709's curve rather than sRGB's.
  bool transfer_709 = false;
  bool nv12 = false;
};

/// Where one plane's rows lie in a pixel buffer's memory.
struct PlaneRows {
  std::size_t offset = 0;
  std::uint32_t bytes_per_row = 0;
};

/// A YCbCr 4:2:0 picture in three planes (Y, Cb, Cr) that stays in the memory its decoder wrote it
/// into, so that the GPU can take it from there.
struct PixelBuffer {
  /// Keeps `memory` alive and unchanged; dropped once no frame and no GPU work uses it, which lets
  /// the decoder reuse the memory.
  std::shared_ptr<const void> owner;
  /// Holds all three planes. Decoders that hand out importable memory align its start and size
  /// to whole pages.
  std::span<const std::byte> memory;
  std::array<PlaneRows, 3> planes{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool matrix_709 = false;
  bool transfer_709 = false;
  /// Levels from 0 to 255 rather than video range.
  bool full_range = false;
};

/// How the GPU that draws surfaces would have a 4:2:0 picture's planes (Y, Cb, Cr) laid out, to
/// sample them where they lie rather than copy them.
struct PlanarLayout {
  /// The bytes from one row's start to the next's.
  std::array<std::uint32_t, 3> row_pitch{};
  /// The bytes that each plane covers from its first texel on.
  std::array<std::size_t, 3> size{};
  /// What each plane's offset in the buffer's memory must be a multiple of.
  std::uint32_t alignment = 1;

  bool operator==(const PlanarLayout&) const = default;
};

/// The layout for a picture of a width and height, or none where the GPU samples no such planes.
using PlanarLayouts = std::function<std::optional<PlanarLayout>(std::uint32_t, std::uint32_t)>;

/// Offered by what draws surfaces, for as long as it lives; the newest offer that lives counts.
/// Producers that lay out memory of their own ask `planar_layout`, once for each size they decode.
/// Any thread.
void offer_planar_layouts(std::weak_ptr<const PlanarLayouts> layouts);
/// None while nothing that lives offers layouts.
std::optional<PlanarLayout> planar_layout(std::uint32_t width, std::uint32_t height);

/// What a producer pushes: bytes of its own, or a buffer that it decoded into.
using Picture = std::variant<ByteFrame, PixelBuffer>;

/// A frame as a surface holds it. Never changed once pushed, so it is shared as it is.
struct SurfaceFrame {
  std::vector<std::uint8_t> plane0;
  std::vector<std::uint8_t> plane1;
  /// Instead of the two planes, for a pushed pixel buffer.
  std::optional<PixelBuffer> buffer;
  /// The producer's frame counter; `no_serial` for frames without one.
  std::uint64_t serial = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Orient orient;
  bool matrix_709 = false;
  bool transfer_709 = false;
  PixelFormat format = PixelFormat::Bgra;

  static constexpr std::uint64_t no_serial = std::numeric_limits<std::uint64_t>::max();
};

/// When one drawn frame was submitted and, in the second report, completed.
struct FrameTiming {
  using Instant = std::chrono::steady_clock::time_point;

  /// Seconds on the GPU's timestamp clock, where the device has one.
  std::optional<double> gpu_start;
  std::optional<double> gpu_end;
  Instant submitted;
  std::optional<Instant> completed;
  std::uint64_t serial = 0;

  bool operator==(const FrameTiming&) const = default;
};

/// The mailbox between a producer of frames and the renderer. It keeps only the latest frame. Its
/// address is its identity. Any thread; hooks are called without its lock held, so they may use
/// the surface again.
class NativeSurface {
 public:
  static constexpr std::uint32_t max_side = 16384;

  /// Checks the frame, then makes it the latest. A rejected frame leaves the latest as it was.
  std::optional<std::string> push_bytes(ByteFrame frame, std::uint64_t serial, Orient orient = {});
  /// The same for a pixel buffer, which the surface then holds until the frame is replaced and
  /// the GPU is done with it. A rejected buffer is dropped.
  std::optional<std::string> push_buffer(PixelBuffer buffer, std::uint64_t serial,
                                         Orient orient = {});
  std::optional<std::string> push(Picture picture, std::uint64_t serial, Orient orient = {});
  void replace(std::shared_ptr<const SurfaceFrame> frame);

  struct Latest {
    std::shared_ptr<const SurfaceFrame> frame;
    bool mirrored = false;
  };
  /// No frame before the first push.
  Latest latest_mirrored() const;

  /// Counts the report, and keeps it as the last unless a newer frame's report came first.
  void report(const FrameTiming& timing);
  std::optional<FrameTiming> last_report() const;
  std::uint64_t submitted_reports() const;
  std::uint64_t completed_reports() const;

  /// Called after each new frame, on the pushing thread.
  void set_frame_hook(std::function<void()> hook);
  /// Called with every report, on the thread that made it.
  void set_timing_hook(std::function<void(const FrameTiming&)> hook);
  void set_mirrored(bool mirrored);

  /// The video that the surface shows, if any. Set once, by whatever makes the surface.
  std::shared_ptr<SurfaceVideo> video() const;
  void set_video(std::shared_ptr<SurfaceVideo> video);
  /// None without a video.
  std::optional<SurfaceVideo::Pulled> pull_video(FrameTime time,
                                                 const std::shared_ptr<live::Wake>& wake,
                                                 ClockSubscription* followers = nullptr);
  /// Folds the video's state into a paint hash, for a surface that was not pulled this frame.
  /// Without a video the hash is unchanged.
  std::uint64_t fold_unpulled(std::uint64_t hash) const;
  /// The fold of a generation.
  std::uint64_t fold(std::uint64_t hash, std::uint64_t generation) const;

  /// Why the renderer could not show the latest frame; none after it could.
  std::optional<std::string> import_error() const;
  void set_import_error(std::optional<std::string> error);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const SurfaceFrame> latest_;
  std::optional<FrameTiming> last_report_;
  std::shared_ptr<const std::function<void()>> frame_hook_;
  std::shared_ptr<const std::function<void(const FrameTiming&)>> timing_hook_;
  std::uint64_t submitted_reports_ = 0;
  std::uint64_t completed_reports_ = 0;
  std::optional<std::string> import_error_;
  std::shared_ptr<SurfaceVideo> video_;
  bool mirrored_ = false;
};

}  // namespace weft
