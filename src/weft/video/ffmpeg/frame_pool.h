// The memory that a video decoder writes its pictures into, laid out so that a GPU can read them
// where they lie.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "weft/display/native_surface.h"

namespace weft::video::ffmpeg {

/// Gives a decoder each 8-bit 4:2:0 picture in one block of whole pages of its own, recycled once
/// nothing holds the picture any more; other pictures get the library's own memory. Pages are what
/// GPU devices ask of host memory that they import. Any thread, as the decoder's threads ask.
class FramePool {
 public:
  FramePool() = default;
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;
  ~FramePool();

  /// Has the decoder take its pictures from the pool, which must outlive it. Call before the
  /// decoder opens.
  void serve(AVCodecContext& decoder);

  /// The picture as a surface takes it where it lies, holding a reference to it, when it is 8-bit
  /// 4:2:0 at least 2 pixels on each side, and its three planes lie in one block of whole pages,
  /// as the pool lays them out. Odd sides lose their last column or row. The colours are those that
  /// the caller found.
  static std::optional<PixelBuffer> buffer_of(const AVFrame& frame, bool matrix_709,
                                              bool transfer_709);

 private:
  /// Where a picture's planes lie in its block.
  struct Layout {
    int format = -1;
    int width = 0;
    int height = 0;
    std::size_t offsets[3]{};
    int strides[3]{};
    std::size_t size = 0;

    bool operator==(const Layout&) const = default;
  };

  static int get_buffer(AVCodecContext* decoder, AVFrame* frame, int flags);
  static std::optional<Layout> layout_of(AVCodecContext& decoder, const AVFrame& frame);
  int fill(const Layout& layout, AVFrame& frame);

  std::mutex mutex_;
  Layout layout_;
  AVBufferPool* pool_ = nullptr;
};

}  // namespace weft::video::ffmpeg
