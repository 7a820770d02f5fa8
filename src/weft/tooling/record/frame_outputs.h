#pragma once

#include "weft/tooling/record/camera.h"
#include "weft/tooling/record/chrome.h"
#include "weft/tooling/record/video.h"
#include "weft/tooling/script/timeline.h"

namespace weft::tooling {

/// Everything of a run that needs pixels: the snapshot, numbered frames, the strip and the video.
/// Only the frames that one of them wants are drawn.
class FrameOutputs {
 public:
  static bool wanted_by(const Args& args) {
    return args.snap || args.out || args.strip || args.video || args.first_pixels;
  }

  /// `args` must outlive the outputs.
  static Outcome<std::unique_ptr<FrameOutputs>> open(const Args& args, const Timeline& timeline,
                                                     runtime::Runtime& runtime, Size size,
                                                     std::optional<TrafficLights> lights);

  /// For frames that `source` draws, `size` pixels each; it must outlive the outputs. Frames are
  /// written whole, as no one window's elements can crop them.
  static Outcome<std::unique_ptr<FrameOutputs>> open_for(const Args& args, const Timeline& timeline,
                                                         gpu::Extent size, FrameSource& source);

  /// Whether frame `index` is captured: only then need it be drawn.
  bool wants(std::uint64_t index) const;
  /// Call after each frame step.
  Outcome<> frame(std::uint64_t index);
  /// Draws what `overlay` painted last over every frame.
  void draw_over(runtime::Runtime& overlay) {
    if (camera_) camera_->draw_over(overlay);
  }
  /// Waits for the frames so far to be read back, and gives the last one's size in bytes.
  Outcome<std::size_t> read_back();
  Outcome<> finish();

 private:
  /// What one captured frame is for.
  struct Shot {
    std::uint64_t index;
    bool numbered;
    bool video;
    bool snapshot;
    std::optional<PixelRect> crop;
  };

  FrameOutputs(const Args& args, const Timeline& timeline, runtime::Runtime* runtime,
               gpu::Extent size, std::optional<TrafficLights> lights);
  Outcome<> start_video();
  Shot shot_of(std::uint64_t index) const;

  /// The part of the frame that `--snap` keeps: the element `--crop` names, or the playground's
  /// stage; nothing for the whole frame.
  Outcome<std::optional<PixelRect>> snap_rect() const;
  Outcome<> write(const Shot& shot, Image image);
  Outcome<> write_png(std::string path, Image image);

  const Args& args_;
  const Timeline timeline_;
  /// The window whose elements `--crop` names; none on a desktop of several.
  runtime::Runtime* runtime_;
  const gpu::Extent size_;
  const std::optional<TrafficLights> lights_;
  Strip strip_;
  BackgroundQueue png_writers_;
  std::unique_ptr<VideoWriter> video_;
  std::unique_ptr<Camera> camera_;
  FrameSource* source_ = nullptr;
  std::uint64_t video_frames_ = 0;
  std::size_t last_frame_bytes_ = 0;
};

}  // namespace weft::tooling
