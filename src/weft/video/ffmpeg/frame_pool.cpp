#include "weft/video/ffmpeg/frame_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <unistd.h>

#include "weft/video/ffmpeg/owners.h"

namespace weft::video::ffmpeg {
namespace {

/// Rows start on multiples of this, which every decoder's vector code accepts; chroma rows are
/// half as long.
constexpr int row_alignment = 128;
/// Room after each plane for what decoders read or write past its last row.
constexpr std::size_t plane_padding = 128;
constexpr std::size_t plane_alignment = 64;
/// Longer rows than any picture's; a layout that asks for more is not followed.
constexpr std::uint32_t max_stride = 1U << 20;

std::size_t page_size() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

constexpr std::size_t round_up(std::size_t value, std::size_t step) {
  return (value + step - 1) / step * step;
}

bool is_planar_420(int format) {
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

void free_pages(void* /*opaque*/, std::uint8_t* data) {
  std::free(data);
}

/// Zeroed, as the library's own pictures are: a damaged stream may leave parts unwritten.
AVBufferRef* allocate_pages(std::size_t size) {
  auto* data = static_cast<std::uint8_t*>(std::aligned_alloc(page_size(), size));
  if (data == nullptr) return nullptr;
  std::memset(data, 0, size);
  AVBufferRef* block = av_buffer_create(data, size, free_pages, nullptr, 0);
  if (block == nullptr) std::free(data);
  return block;
}

struct Followed {
  std::mutex mutex;
  PlanarLayouts layouts;
};

Followed& followed() {
  static Followed follow;
  return follow;
}

}  // namespace

void FramePool::follow(PlanarLayouts layouts) {
  Followed& follow = followed();
  const std::lock_guard lock(follow.mutex);
  follow.layouts = std::move(layouts);
}

std::optional<PlanarLayout> FramePool::gpu_layout(int width, int height) {
  // The sides that surfaces show; see buffer_of.
  width &= ~1;
  height &= ~1;
  if (width < 2 || height < 2) return std::nullopt;
  {
    const std::lock_guard lock(mutex_);
    if (asked_ && asked_->width == width && asked_->height == height) return asked_->layout;
  }
  PlanarLayouts layouts;
  {
    Followed& follow = followed();
    const std::lock_guard lock(follow.mutex);
    layouts = follow.layouts;
  }
  std::optional<PlanarLayout> layout;
  if (layouts) {
    layout = layouts(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  }
  // A size without one is asked again: the GPU may offer one once its renderer is made.
  if (layout) {
    const std::lock_guard lock(mutex_);
    asked_ = Asked{width, height, *layout};
  }
  return layout;
}

FramePool::~FramePool() {
  // Blocks still held by pictures are freed when they are let go.
  av_buffer_pool_uninit(&pool_);
}

void FramePool::serve(AVCodecContext& decoder) {
  decoder.opaque = this;
  decoder.get_buffer2 = &FramePool::get_buffer;
}

int FramePool::get_buffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
  auto* pool = static_cast<FramePool*>(decoder->opaque);
  const std::optional<Layout> layout = pool->layout_of(*decoder, *frame);
  if (!layout) return avcodec_default_get_buffer2(decoder, frame, flags);
  return pool->fill(*layout, *frame);
}

std::optional<FramePool::Layout> FramePool::layout_of(AVCodecContext& decoder,
                                                      const AVFrame& frame) {
  // Decoders without direct rendering write into memory of their own, whatever they are given.
  const bool direct = decoder.codec != nullptr &&
                      (decoder.codec->capabilities & AV_CODEC_CAP_DR1) != 0 &&
                      decoder.hw_frames_ctx == nullptr;
  if (!direct || !is_planar_420(frame.format) || frame.width < 1 || frame.height < 1) {
    return std::nullopt;
  }
  int width = frame.width;
  int height = frame.height;
  int alignments[AV_NUM_DATA_POINTERS] = {};
  avcodec_align_dimensions2(&decoder, &width, &height, alignments);
  Layout layout{.format = frame.format, .width = frame.width, .height = frame.height};
  const int chroma_height = (height + 1) / 2;
  const int luma_stride =
      static_cast<int>(round_up(static_cast<std::size_t>(width), row_alignment));
  int strides[3] = {luma_stride, luma_stride / 2, luma_stride / 2};
  std::size_t spans[3] = {};
  std::size_t offset_alignment = plane_alignment;
  // Rows as the GPU lays them out for the size that is shown, which the decoder crops its
  // pictures to once decoded, where the decoder can write them so: each as long as the rows it
  // writes, on the multiples that its vector code needs.
  const int shown_width = decoder.width > 0 ? decoder.width : frame.width;
  const int shown_height = decoder.height > 0 ? decoder.height : frame.height;
  if (const std::optional<PlanarLayout> gpu = gpu_layout(shown_width, shown_height)) {
    bool fits = true;
    for (int plane = 0; plane < 3; ++plane) {
      const std::uint32_t pitch = gpu->row_pitch[plane];
      const auto row = static_cast<std::uint32_t>(plane == 0 ? width : (width + 1) / 2);
      fits = fits && pitch >= row && pitch <= max_stride &&
             (alignments[plane] <= 0 || pitch % static_cast<std::uint32_t>(alignments[plane]) == 0);
    }
    if (fits) {
      for (int plane = 0; plane < 3; ++plane) {
        strides[plane] = static_cast<int>(gpu->row_pitch[plane]);
        spans[plane] = gpu->size[plane];
      }
      offset_alignment = std::max<std::size_t>(offset_alignment, gpu->alignment);
    }
  }
  std::size_t at = 0;
  for (int plane = 0; plane < 3; ++plane) {
    const int stride = strides[plane];
    if (alignments[plane] > 0 && stride % alignments[plane] != 0) return std::nullopt;
    layout.offsets[plane] = at;
    layout.strides[plane] = stride;
    const int rows = plane == 0 ? height : chroma_height;
    const std::size_t span =
        std::max(static_cast<std::size_t>(stride) * rows + plane_padding, spans[plane]);
    at = round_up(at + span, offset_alignment);
  }
  layout.size = round_up(at, page_size());
  return layout;
}

int FramePool::fill(const Layout& layout, AVFrame& frame) {
  AVBufferRef* block = nullptr;
  {
    const std::lock_guard lock(mutex_);
    if (layout != layout_ || pool_ == nullptr) {
      av_buffer_pool_uninit(&pool_);
      pool_ = av_buffer_pool_init(layout.size, allocate_pages);
      layout_ = layout;
    }
    if (pool_ != nullptr) block = av_buffer_pool_get(pool_);
  }
  if (block == nullptr) return AVERROR(ENOMEM);
  frame.buf[0] = block;
  for (int plane = 0; plane < 3; ++plane) {
    frame.data[plane] = block->data + layout.offsets[plane];
    frame.linesize[plane] = layout.strides[plane];
  }
  frame.extended_data = frame.data;
  return 0;
}

std::optional<PixelBuffer> FramePool::buffer_of(const AVFrame& frame, bool matrix_709,
                                                bool transfer_709) {
  const AVBufferRef* block = frame.buf[0];
  const auto width = static_cast<std::uint32_t>(frame.width) & ~1U;
  const auto height = static_cast<std::uint32_t>(frame.height) & ~1U;
  if (!is_planar_420(frame.format) || block == nullptr || frame.buf[1] != nullptr ||
      frame.width < 2 || frame.height < 2) {
    return std::nullopt;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(block->data);
  if (start % page_size() != 0 || block->size % page_size() != 0) return std::nullopt;

  PixelBuffer buffer{
      .width = width,
      .height = height,
      .matrix_709 = matrix_709,
      .transfer_709 = transfer_709,
      .full_range = frame.format == AV_PIX_FMT_YUVJ420P || frame.color_range == AVCOL_RANGE_JPEG};
  for (int plane = 0; plane < 3; ++plane) {
    const auto at = reinterpret_cast<std::uintptr_t>(frame.data[plane]);
    const std::uint32_t rows = plane == 0 ? height : height / 2;
    const std::uint32_t row_bytes = plane == 0 ? width : width / 2;
    const int stride = frame.linesize[plane];
    if (at < start || stride < static_cast<int>(row_bytes)) return std::nullopt;
    const std::size_t offset = at - start;
    if (offset + static_cast<std::size_t>(stride) * (rows - 1) + row_bytes > block->size) {
      return std::nullopt;
    }
    buffer.planes[plane] = {offset, static_cast<std::uint32_t>(stride)};
  }
  std::shared_ptr<AVFrame> held(av_frame_clone(&frame), FreeFrame{});
  if (!held) return std::nullopt;
  buffer.memory = {reinterpret_cast<const std::byte*>(block->data), block->size};
  buffer.owner = std::move(held);
  return buffer;
}

}  // namespace weft::video::ffmpeg
