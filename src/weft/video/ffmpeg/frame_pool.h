// The memory that a video decoder writes its pictures into, laid out so that a GPU can read them
// where they lie.
#pragma once

#include <cstddef>
#include <functional>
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

  /// Pools lay out each picture's planes as the layouts say, where the GPU offers one for the
  /// picture's size and the decoder can write rows so far apart; else rows as their own. A pool
  /// asks once for each size that it serves and that has a layout.
  static void follow(PlanarLayouts layouts);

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

  /// What the GPU asked for a size.
  struct Asked {
    int width = 0;
    int height = 0;
    PlanarLayout layout;
  };

  static int get_buffer(AVCodecContext* decoder, AVFrame* frame, int flags);
  std::optional<Layout> layout_of(AVCodecContext& decoder, const AVFrame& frame);
  /// As the GPU would have a picture of the size laid out, if it would.
  std::optional<PlanarLayout> gpu_layout(int width, int height);
  int fill(const Layout& layout, AVFrame& frame);

  std::mutex mutex_;
  Layout layout_;
  AVBufferPool* pool_ = nullptr;
  std::optional<Asked> asked_;
};

}  // namespace weft::video::ffmpeg
