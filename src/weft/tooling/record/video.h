#pragma once

#include <memory>

#include <sys/types.h>

#include "base/files.h"
#include "weft/tooling/record/background_queue.h"
#include "weft/tooling/record/image.h"

namespace weft::tooling {

/// Streams frames into the `ffmpeg` program.
class VideoWriter {
 public:
  /// The path's extension picks the format: .mp4, .mov or .webm.
  static Outcome<std::unique_ptr<VideoWriter>> start(const std::string& path, std::uint32_t width,
                                                     std::uint32_t height, double fps);
  ~VideoWriter() { (void)finish(); }

  Outcome<> add(Image frame);
  /// Waits for the file to be complete.
  Outcome<> finish();

 private:
  VideoWriter(std::string path, pid_t encoder, base::UniqueFd input)
      : path_(std::move(path)), encoder_(encoder), input_(std::move(input)) {}

  const std::string path_;
  const pid_t encoder_;
  base::UniqueFd input_;
  BackgroundQueue queue_{"weft-video", 1, 3};
};

}  // namespace weft::tooling
