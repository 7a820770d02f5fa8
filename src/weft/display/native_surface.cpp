/*
 * Checks incoming pictures, holds the newest one for whoever draws it, and passes timing reports
 * on. Both kinds of push validate first, build a new `SurfaceFrame` and end in `replace`, which
 * swaps it in and calls the frame hook. The surface's own state is guarded by `mutex_`, which is
 * not recursive, so hooks and the video are called after it is released, through a shared pointer
 * copied while it was held. The offers of plane layouts are separate, process-wide state with a
 * lock of their own.
 */
#include "weft/display/native_surface.h"

#include <array>
#include <bit>
#include <cmath>

namespace weft {
namespace {

// Gives the reason to refuse a frame, or none. Plane sizes must match exactly: a 4 × 2 NV12 frame
// needs 8 bytes of luma and 4 of chroma, a BGRA one 32 bytes and an empty second plane.
std::optional<std::string> check(const ByteFrame& frame) {
  const auto in_range = [](std::uint32_t side) {
    return side >= 1 && side <= NativeSurface::max_side;
  };
  if (!in_range(frame.width) || !in_range(frame.height)) return "video size must be 1..16384";
  if (frame.nv12 && (frame.width % 2 != 0 || frame.height % 2 != 0)) {
    return "NV12 requires even dimensions";
  }
  const std::uint64_t pixels = std::uint64_t{frame.width} * frame.height;
  const bool fits = frame.nv12 ? frame.plane0.size() == pixels && frame.plane1.size() == pixels / 2
                               : frame.plane0.size() == pixels * 4 && frame.plane1.empty();
  if (!fits) return "video plane length does not match dimensions";
  return std::nullopt;
}

/// Whether a plane of `width` × `height` bytes lies within `size` bytes as `rows` says.
bool fits(const PlaneRows& rows, std::uint32_t width, std::uint32_t height, std::size_t size) {
  // With the offset held to `size` here, the 64-bit sum below cannot wrap.
  if (rows.bytes_per_row < width || rows.offset > size) return false;
  // The last row counts only its `width` bytes, not its padding: from offset 0, 3 rows of 50 bytes
  // at 64 per row end at 2 × 64 + 50 = 178. `height` must be at least 1, or `height - 1` wraps.
  const std::uint64_t end = rows.offset + std::uint64_t{rows.bytes_per_row} * (height - 1) + width;
  return end <= size;
}

std::optional<std::string> check(const PixelBuffer& buffer) {
  const auto in_range = [](std::uint32_t side) {
    return side >= 1 && side <= NativeSurface::max_side;
  };
  if (!in_range(buffer.width) || !in_range(buffer.height)) return "invalid video dimensions";
  // An even side that passed the range check is at least 2, so the halved planes below have at
  // least one row.
  if (buffer.width % 2 != 0 || buffer.height % 2 != 0) {
    return "4:2:0 requires three planes and even dimensions";
  }
  const std::size_t size = buffer.memory.size();
  const bool planes_fit = fits(buffer.planes[0], buffer.width, buffer.height, size) &&
                          fits(buffer.planes[1], buffer.width / 2, buffer.height / 2, size) &&
                          fits(buffer.planes[2], buffer.width / 2, buffer.height / 2, size);
  // A buffer without an owner is refused too, since nothing would keep its memory alive while the
  // frame is held.
  if (!buffer.owner || !planes_fit) return "video plane length does not match dimensions";
  return std::nullopt;
}

}  // namespace

Orient Orient::from_transform(double a, double b, double c, double d) {
  const std::array<double, 4> values{a, b, c, d};
  std::array<double, 4> rounded{};
  bool usable = true;
  for (std::size_t index = 0; index < values.size(); ++index) {
    rounded[index] = std::round(values[index]);  // halves away from zero
    // A NaN fails these comparisons. 0.9995 passes as 1, while 0.7071, from a turn by 45 degrees,
    // also rounds to 1 but lies 0.29 away, so the result is the identity.
    usable = usable && std::abs(rounded[index]) <= 1 &&
             std::abs(values[index] - rounded[index]) <= 0.001;
  }
  // Both entries of one pair must be nonzero and both of the other zero, so a matrix that
  // collapses an axis, such as 1, 0, 0, 0, also gives the identity.
  const bool diagonal = rounded[1] == 0 && rounded[2] == 0 && rounded[0] != 0 && rounded[3] != 0;
  const bool anti_diagonal =
      rounded[0] == 0 && rounded[3] == 0 && rounded[1] != 0 && rounded[2] != 0;
  if (!usable || !(diagonal || anti_diagonal)) return {};
  const auto entry = [&](std::size_t index) { return static_cast<std::int8_t>(rounded[index]); };
  return {entry(0), entry(1), entry(2), entry(3)};
}

std::optional<std::string> NativeSurface::push_bytes(ByteFrame frame, std::uint64_t serial,
                                                     Orient orient) {
  // Must come before the moves below, which empty the planes it measures. On an error neither
  // `latest_` nor the hook is touched.
  if (auto error = check(frame)) return error;
  auto made = std::make_shared<SurfaceFrame>();
  made->plane0 = std::move(frame.plane0);
  made->plane1 = std::move(frame.plane1);
  made->serial = serial;
  made->width = frame.width;
  made->height = frame.height;
  made->orient = orient;
  made->matrix_709 = frame.matrix_709;
  made->transfer_709 = frame.transfer_709;
  made->format = frame.nv12 ? PixelFormat::Nv12Video : PixelFormat::Bgra;
  replace(std::move(made));
  return std::nullopt;
}

namespace {

/// Oldest first.
struct Offered {
  std::mutex mutex;
  std::vector<std::weak_ptr<const PlanarLayouts>> layouts;
};

Offered& offered() {
  static Offered offer;
  return offer;
}

}  // namespace

void offer_planar_layouts(std::weak_ptr<const PlanarLayouts> layouts) {
  Offered& offer = offered();
  const std::lock_guard lock(offer.mutex);
  // Expired offers are cleared only when a new one arrives; until then lookups pass over them.
  std::erase_if(offer.layouts, [](const auto& offered) { return offered.expired(); });
  offer.layouts.push_back(std::move(layouts));
}

std::optional<PlanarLayout> planar_layout(std::uint32_t width, std::uint32_t height) {
  std::shared_ptr<const PlanarLayouts> layouts;
  {
    Offered& offer = offered();
    const std::lock_guard lock(offer.mutex);
    // New offers are added at the back, so this stops at the newest that still locks. The pointer
    // it yields keeps the function alive for the call made after the lock is released.
    for (auto newest = offer.layouts.rbegin(); newest != offer.layouts.rend() && !layouts;
         ++newest) {
      layouts = newest->lock();
    }
  }
  // Outside the lock: the answer may take the GPU a moment.
  if (!layouts || !*layouts) return std::nullopt;
  return (*layouts)(width, height);
}

std::optional<std::string> NativeSurface::push_buffer(PixelBuffer buffer, std::uint64_t serial,
                                                      Orient orient) {
  if (auto error = check(buffer)) return error;
  auto made = std::make_shared<SurfaceFrame>();
  made->serial = serial;
  made->width = buffer.width;
  made->height = buffer.height;
  made->orient = orient;
  made->matrix_709 = buffer.matrix_709;
  made->transfer_709 = buffer.transfer_709;
  made->format = buffer.full_range ? PixelFormat::Planar420Full : PixelFormat::Planar420Video;
  // Comes last because the fields above are read from `buffer`. The move hands `owner` to the
  // frame, so the memory stays held for as long as anyone shares the frame.
  made->buffer = std::move(buffer);
  replace(std::move(made));
  return std::nullopt;
}

std::optional<std::string> NativeSurface::push(Picture picture, std::uint64_t serial,
                                               Orient orient) {
  if (PixelBuffer* buffer = std::get_if<PixelBuffer>(&picture)) {
    return push_buffer(std::move(*buffer), serial, orient);
  }
  return push_bytes(std::get<ByteFrame>(std::move(picture)), serial, orient);
}

void NativeSurface::replace(std::shared_ptr<const SurfaceFrame> frame) {
  std::shared_ptr<const std::function<void()>> hook;
  {
    const std::lock_guard lock(mutex_);
    // Leaves the previous frame in `frame`. Dropping it may free whole planes or run the deleter
    // of a buffer's owner, which should not happen while other threads wait for `mutex_`.
    std::swap(latest_, frame);
    // The copy keeps the function alive through the call below even if another thread sets a new
    // hook meanwhile.
    hook = frame_hook_;
  }
  frame.reset();  // the previous one, outside the lock
  if (hook) (*hook)();
}

NativeSurface::Latest NativeSurface::latest_mirrored() const {
  const std::lock_guard lock(mutex_);
  // Both are read under one lock, so they belong to the same moment, and the caller's share keeps
  // the frame alive after a later push replaces it.
  return {latest_, mirrored_};
}

void NativeSurface::report(const FrameTiming& timing) {
  std::shared_ptr<const std::function<void(const FrameTiming&)>> hook;
  {
    const std::lock_guard lock(mutex_);
    ++(timing.completed ? completed_reports_ : submitted_reports_);
    // An older frame's late completion is still counted and passed to the hook, but does not
    // displace a newer report. Equal times do replace, so that a frame's completed report can take
    // the place of its submitted one.
    if (!last_report_ || timing.submitted >= last_report_->submitted) last_report_ = timing;
    hook = timing_hook_;
  }
  if (hook) (*hook)(timing);
}

std::optional<FrameTiming> NativeSurface::last_report() const {
  const std::lock_guard lock(mutex_);
  return last_report_;
}

std::uint64_t NativeSurface::submitted_reports() const {
  const std::lock_guard lock(mutex_);
  return submitted_reports_;
}

std::uint64_t NativeSurface::completed_reports() const {
  const std::lock_guard lock(mutex_);
  return completed_reports_;
}

void NativeSurface::set_frame_hook(std::function<void()> hook) {
  const std::lock_guard lock(mutex_);
  // An empty function is stored as null, so `replace` need test only the pointer before it calls.
  frame_hook_ = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
}

void NativeSurface::set_timing_hook(std::function<void(const FrameTiming&)> hook) {
  const std::lock_guard lock(mutex_);
  timing_hook_ =
      hook ? std::make_shared<const std::function<void(const FrameTiming&)>>(std::move(hook))
           : nullptr;
}

void NativeSurface::set_mirrored(bool mirrored) {
  const std::lock_guard lock(mutex_);
  mirrored_ = mirrored;
}

std::shared_ptr<SurfaceVideo> NativeSurface::video() const {
  const std::lock_guard lock(mutex_);
  return video_;
}

void NativeSurface::set_video(std::shared_ptr<SurfaceVideo> video) {
  const std::lock_guard lock(mutex_);
  video_ = std::move(video);
}

std::optional<SurfaceVideo::Pulled> NativeSurface::pull_video(
    FrameTime time, const std::shared_ptr<live::Wake>& wake, ClockSubscription* followers) {
  // `video` releases the lock before it returns, so `pull` can push into this surface without
  // deadlock.
  const std::shared_ptr<SurfaceVideo> shown = video();
  if (!shown) return std::nullopt;
  return shown->pull(*this, time, wake, followers);
}

std::uint64_t NativeSurface::fold(std::uint64_t hash, std::uint64_t generation) const {
  const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
  // Turning the address by half a word keeps its low bits from mixing directly with those of a
  // small generation. The multiplier is odd, so two generations of one surface never give the same
  // term, and the last rotation brings the well-mixed high bits down. Terms are added, so the
  // order in which surfaces are folded does not change the sum.
  return hash + std::rotr((generation ^ std::rotr(id, 32)) * 0x9E3779B97F4A7C15ULL, 33);
}

std::uint64_t NativeSurface::fold_unpulled(std::uint64_t hash) const {
  const std::shared_ptr<SurfaceVideo> shown = video();
  return shown ? fold(hash, shown->generation()) : hash;
}

std::optional<std::string> NativeSurface::import_error() const {
  const std::lock_guard lock(mutex_);
  return import_error_;
}

void NativeSurface::set_import_error(std::optional<std::string> error) {
  const std::lock_guard lock(mutex_);
  import_error_ = std::move(error);
}

}  // namespace weft
