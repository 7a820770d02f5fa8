/*
 * Decides which frames of a run are captured and sends each captured image to the outputs that
 * want it. frame works out a frame's uses, asks the source for a capture and lets the source
 * deliver whatever is ready; each delivery lands in write, often several frames later. PNG files
 * are written on background threads, the video has its own writer, and the strip is gathered in
 * memory until finish. finish must come last, as it drains the source before it closes the writers
 * that the source feeds.
 */
#include "weft/tooling/record/frame_outputs.h"

#include <algorithm>
#include <cmath>

#include "base/number.h"
#include "base/try.h"
#include "weft/playground/testing.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/runtime.h"

namespace weft::tooling {
namespace {

// Saturates, so an edge left of or above the frame becomes 0.
std::uint32_t whole(float pixels) {
  return base::saturate_cast<std::uint32_t>(pixels);
}

// Turns the crops from points into pixels, with a gap of 4 points between regions. At scale 2 the
// gap is 8 pixels, and an x of 10.3 points becomes 20.6 and rounds to 21.
Strip make_strip(const Args& args) {
  auto pixels = [&](float points) { return whole(std::round(points * args.scale)); };
  std::vector<PixelRect> regions;
  for (const Rect& rect : args.crops)
    regions.push_back({pixels(rect.x), pixels(rect.y), pixels(rect.width), pixels(rect.height)});
  return {std::move(regions), whole(4 * args.scale)};
}

}  // namespace

Outcome<std::unique_ptr<FrameOutputs>> FrameOutputs::open(const Args& args,
                                                          const Timeline& timeline,
                                                          runtime::Runtime& runtime, Size size,
                                                          std::optional<TrafficLights> lights) {
  const gpu::Extent pixels{whole(std::round(size.width * args.scale)),
                           whole(std::round(size.height * args.scale))};
  std::unique_ptr<FrameOutputs> outputs(new FrameOutputs(args, timeline, &runtime, pixels, lights));
  TRY_ASSIGN(outputs->camera_, Camera::open(runtime, pixels));
  outputs->source_ = outputs->camera_.get();
  TRY(outputs->start_video());
  return outputs;
}

Outcome<std::unique_ptr<FrameOutputs>> FrameOutputs::open_for(const Args& args,
                                                              const Timeline& timeline,
                                                              gpu::Extent size,
                                                              FrameSource& source) {
  std::unique_ptr<FrameOutputs> outputs(
      new FrameOutputs(args, timeline, nullptr, size, std::nullopt));
  outputs->source_ = &source;
  TRY(outputs->start_video());
  return outputs;
}

Outcome<> FrameOutputs::start_video() {
  if (args_.video) {
    TRY_ASSIGN(video_, VideoWriter::start(*args_.video, size_.width, size_.height, timeline_.fps));
  }
  return {};
}

// The thread count may be reported as 0 when it is unknown, and the clamp then gives 2. At most
// six images wait for a writer, after which the frame loop waits instead.
FrameOutputs::FrameOutputs(const Args& args, const Timeline& timeline, runtime::Runtime* runtime,
                           gpu::Extent size, std::optional<TrafficLights> lights)
    : args_(args),
      timeline_(timeline),
      runtime_(runtime),
      size_(size),
      lights_(lights),
      strip_(make_strip(args)),
      png_writers_("weft-png", std::clamp(std::thread::hardware_concurrency(), 2u, 4u), 6) {}

// Numbered frames count from the timeline's start: with a start of 10 and every third frame, 10,
// 13 and 16 qualify. The snapshot depends only on its own index, not on whether the frame is
// dumped.
FrameOutputs::Shot FrameOutputs::shot_of(std::uint64_t index) const {
  const bool dumped = timeline_.dumps(index);
  return {.index = index,
          .numbered =
              dumped && (args_.out || args_.strip) && (index - timeline_.start) % args_.every == 0,
          .video = dumped && video_,
          .snapshot = args_.snap && index == timeline_.at};
}

bool FrameOutputs::wants(std::uint64_t index) const {
  const Shot shot = shot_of(index);
  // Frame 0 may be captured for first_pixels alone; write then saves no file and only notes its
  // size.
  return shot.numbered || shot.video || shot.snapshot || (index == 0 && args_.first_pixels);
}

Outcome<> FrameOutputs::frame(std::uint64_t index) {
  Shot shot = shot_of(index);
  if (shot.snapshot) {
    // The crop is looked up now because the image is delivered later, when the elements may have
    // moved on.
    TRY_ASSIGN(shot.crop, snap_rect());
  }
  if (wants(index)) {
    // The shot is copied into the callback, which outlives this call.
    TRY(source_->capture([this, shot](Image image) { return write(shot, std::move(image)); }));
  }
  // Runs for frames that are not captured too, so earlier ones are delivered as soon as they are
  // ready.
  return source_->collect();
}

// The size is set by write during delivery, so the source is drained first. It is 0 if no frame
// was captured.
Outcome<std::size_t> FrameOutputs::read_back() {
  TRY(source_->finish());
  return last_frame_bytes_;
}

Outcome<> FrameOutputs::finish() {
  // Delivers the last frames, which still add to the PNG queue, the video and the strip; closing
  // any of them earlier would lose those frames.
  TRY(source_->finish());
  TRY(png_writers_.finish());
  if (video_) {
    TRY(video_->finish());
    fmt::print(stderr, "weft: wrote {} ({} frames at {} fps)\n", *args_.video, video_frames_,
               timeline_.fps);
  }
  return args_.strip ? strip_.write(*args_.strip, args_.cols) : Outcome<>();
}

// Picks one element and turns its rectangle into pixels. On the playground's stage a key is
// searched for there, and without a key the stage itself is kept. Elsewhere a key is searched for
// in the whole window, and without one the frame stays whole.
Outcome<std::optional<PixelRect>> FrameOutputs::snap_rect() const {
  if (!runtime_) return std::nullopt;
  const auto elements = runtime::part<runtime::ElementList>(*runtime_).elements();
  const std::optional<std::string>& key = args_.crop;
  const auto on_stage =
      args_.playground && !args_.whole_window ? playground::testing::stage(elements) : std::nullopt;
  std::optional<std::size_t> chosen;
  if (!on_stage) {
    if (!key) return std::nullopt;
    // Elements on their way out are passed over, so the key finds one that is staying.
    const auto found = std::ranges::find_if(elements, [&](const runtime::ElementInfo& element) {
      return !element.exiting && (element.key == *key || element.path == *key);
    });
    if (found == elements.end()) return failure("--crop {}: no element has that key or path", *key);
    chosen = static_cast<std::size_t>(found - elements.begin());
  } else if (key) {
    chosen = playground::testing::stage_element(elements, *key);
    if (!chosen) {
      return failure(
          "--crop {}: no element on the playground's stage has that key or path; --whole-window "
          "searches the whole window",
          *key);
    }
  } else {
    chosen = on_stage;
  }

  // Rounds outwards to cover every pixel the element touches, then clips to the frame. At scale 2,
  // an x of 10.3 and a width of 5 span 20.6 to 30.6, so columns 20 to 30 are kept: left 20, right
  // 31, width 11.
  const Rect rect = elements[*chosen].rect.scaled(args_.scale);
  const std::uint32_t left = whole(std::floor(rect.x)), top = whole(std::floor(rect.y));
  const std::uint32_t right = std::min(whole(std::ceil(rect.right())), size_.width);
  const std::uint32_t bottom = std::min(whole(std::ceil(rect.bottom())), size_.height);
  if (left >= right || top >= bottom) {
    // An empty stage falls back to the whole frame, but an element asked for by key is an error.
    if (!key) return std::nullopt;
    return failure("--crop {}: the element is empty or outside the frame", *key);
  }
  return PixelRect{left, top, right - left, bottom - top};
}

Outcome<> FrameOutputs::write(const Shot& shot, Image image) {
  last_frame_bytes_ = image.rgba.size();
  // Painted before any output takes the image, so the strip, the PNG files and the video all show
  // the buttons.
  if (lights_) lights_->paint(image, args_.scale);
  if (shot.numbered && args_.strip) TRY(strip_.add(image));
  // The number is the distance from the start, not a running count: every third frame gives 0000,
  // 0003, 0006.
  if (shot.numbered && args_.out)
    TRY(write_png(fmt::format("{}/frame_{:04}.png", *args_.out, shot.index - timeline_.start),
                  image));
  if (shot.snapshot) TRY(write_png(*args_.snap, shot.crop ? image.cropped(*shot.crop) : image));
  if (!shot.video) return {};
  ++video_frames_;
  // The video comes last because it takes the image by move; the outputs above work from copies.
  return video_->add(std::move(image));
}

Outcome<> FrameOutputs::write_png(std::string path, Image image) {
  return png_writers_.push(
      [path = std::move(path), image = std::move(image)] { return image.write_png(path); });
}

}  // namespace weft::tooling
