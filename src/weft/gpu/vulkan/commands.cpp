/*
 * Records copies, render passes and compute passes into Vulkan command buffers. An encoder starts
 * its recording at the first command and allows one open pass at a time, during which it cannot be
 * used itself. Copies and render passes take their images out of the resting state and put them
 * back, and the recording keeps what they use, since the GPU runs the work later. Bind groups and
 * immediate bytes are only remembered when set; a draw or dispatch sends those that changed, and
 * needs a pipeline bound before it.
 */
#include "weft/gpu/commands.h"

#include <algorithm>

#include "base/fatal.h"
#include "weft/gpu/vulkan/barriers.h"
#include "weft/gpu/vulkan/objects.h"
#include "weft/gpu/vulkan/queue.h"

namespace weft::gpu {
namespace {

namespace access = vulkan::access;
using vulkan::BufferWrite;
using vulkan::ImageUse;

constexpr VkImageSubresourceLayers color_layer{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};

bool lies_within(Region region, Extent size) {
  // Adding in 64 bits keeps a huge origin from wrapping: x = 4294967295 with width 2 gives
  // 4294967297, not 1.
  return uint64_t{region.origin.x} + region.size.width <= size.width &&
         uint64_t{region.origin.y} + region.size.height <= size.height;
}

VkOffset3D offset_of(Origin origin) {
  return {static_cast<int32_t>(origin.x), static_cast<int32_t>(origin.y), 0};
}

/// Keeps the texture for a copy of `region`, and returns its image.
const vulkan::Image& keep_for_copy(vulkan::Recording& recording, const Texture& texture,
                                   Region region) {
  base::require(lies_within(region, texture.size()), "a copy past the edge of a texture");
  recording.keep(texture.object());
  return *texture.object()->image;
}

VkBufferImageCopy describe_copy(const BufferRows& rows, const Texture& texture, Region region) {
  const uint32_t texel_bytes = bytes_per_texel(texture.format());
  // The region must not be empty, as height - 1 would wrap; the copy methods return early for
  // that. The last row needs only its texels, not the full stride: 100 by 3 texels of 4 bytes at
  // 512 bytes per row end at offset + 1024 + 400.
  const uint64_t end = rows.offset + uint64_t{rows.bytes_per_row} * (region.size.height - 1) +
                       uint64_t{region.size.width} * texel_bytes;
  base::require(end <= rows.buffer.size(), "a copy past the end of a buffer");
  // Vulkan takes the row length in texels, so 512 bytes per row of 4-byte texels become 128.
  return {.bufferOffset = rows.offset,
          .bufferRowLength = rows.bytes_per_row / texel_bytes,
          .imageSubresource = color_layer,
          .imageOffset = offset_of(region.origin),
          .imageExtent = {region.size.width, region.size.height, 1}};
}

}  // namespace

CommandEncoder::CommandEncoder(std::shared_ptr<vulkan::Queue> queue) : queue_(std::move(queue)) {}
CommandEncoder::CommandEncoder(CommandEncoder&&) noexcept = default;
CommandEncoder& CommandEncoder::operator=(CommandEncoder&&) noexcept = default;
CommandEncoder::~CommandEncoder() = default;

vulkan::Recording& CommandEncoder::recording() {
  // Started on first use, so an encoder that records nothing takes no recording from the queue.
  if (!recording_) recording_ = queue_->start_recording();
  // Vulkan allows neither copies nor a second render pass inside a render pass, so the check comes
  // before the recording is handed out.
  base::require(!recording_->pass_is_open, "a pass must end before its encoder is used again");
  return *recording_;
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, uint64_t source_offset,
                                           const Buffer& target, uint64_t target_offset,
                                           uint64_t size) {
  if (size == 0) return;
  base::require(source_offset + size <= source.size() && target_offset + size <= target.size(),
                "a copy past the end of a buffer");
  vulkan::Recording& work = recording();
  work.keep_buffer(source);
  work.keep_buffer(target);

  // The guard's destructor records the closing barrier at the end of the scope, after the copy, so
  // it needs a name to live that long.
  const BufferWrite write(work.commands(), access::copy_write);
  const VkBufferCopy copy{source_offset, target_offset, size};
  vkCmdCopyBuffer(work.commands(), source.object()->handle, target.object()->handle, 1, &copy);
}

void CommandEncoder::copy_buffer_to_texture(const BufferRows& source, const Texture& target,
                                            Region region) {
  if (region.size.empty()) return;
  vulkan::Recording& work = recording();
  work.keep_buffer(source.buffer);
  const vulkan::Image& image = keep_for_copy(work, target, region);

  const ImageUse use(work.commands(), image, access::copy_write);
  const VkBufferImageCopy copy = describe_copy(source, target, region);
  vkCmdCopyBufferToImage(work.commands(), source.buffer.object()->handle, image.handle,
                         access::copy_write.layout, 1, &copy);
}

void CommandEncoder::copy_texture_to_buffer(const Texture& source, Region region,
                                            const BufferRows& target) {
  if (region.size.empty()) return;
  vulkan::Recording& work = recording();
  work.keep_buffer(target.buffer);
  const vulkan::Image& image = keep_for_copy(work, source, region);

  // The image goes to its copy layout and the buffer write is announced before the copy; on return
  // both are undone in reverse order.
  const ImageUse use(work.commands(), image, access::copy_read);
  const BufferWrite write(work.commands(), access::copy_write);
  const VkBufferImageCopy copy = describe_copy(target, source, region);
  vkCmdCopyImageToBuffer(work.commands(), image.handle, access::copy_read.layout,
                         target.buffer.object()->handle, 1, &copy);
}

void CommandEncoder::copy_texture_to_texture(const Texture& source, Region region,
                                             const Texture& target, Origin target_origin) {
  if (region.size.empty()) return;
  vulkan::Recording& work = recording();
  const vulkan::Image& from = keep_for_copy(work, source, region);
  // The size comes from the source region, so the target is checked for the same width and height
  // at its own origin.
  const vulkan::Image& to = keep_for_copy(work, target, {target_origin, region.size});

  const ImageUse read(work.commands(), from, access::copy_read);
  const ImageUse write(work.commands(), to, access::copy_write);
  const VkImageCopy copy{color_layer,
                         offset_of(region.origin),
                         color_layer,
                         offset_of(target_origin),
                         {region.size.width, region.size.height, 1}};
  vkCmdCopyImage(work.commands(), from.handle, access::copy_read.layout, to.handle,
                 access::copy_write.layout, 1, &copy);
}

void CommandEncoder::on_completion(Completion completion) {
  recording().on_completion(std::move(completion));
}

Pass::Pass(vulkan::Recording& recording, std::optional<PassTiming> timing)
    : recording_(recording), timing_(std::move(timing)) {
  // Set only after the encoder's recording() has tested the flag, so opening a pass while another
  // is open fails that test.
  recording_.pass_is_open = true;
  if (!timing_) return;
  const auto& queries = timing_->queries.object();
  // Two queries are used, first for the start and first + 1 for the end. In a set of 4, first can
  // be at most 2.
  base::require(timing_->first + 2 <= queries->count, "a query past the end of its set");
  recording_.keep(queries);
  // Queries must be reset before they are written, and outside a render pass; this constructor
  // runs before RenderPass begins one.
  vkCmdResetQueryPool(recording_.commands(), queries->handle, timing_->first, 2);
  vkCmdWriteTimestamp(recording_.commands(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, queries->handle,
                      timing_->first);
}

// Runs after the body of the derived destructor, so the end timestamp follows the end of the
// render pass and its closing barrier.
Pass::~Pass() {
  recording_.pass_is_open = false;
  if (!timing_) return;
  vkCmdWriteTimestamp(recording_.commands(), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                      timing_->queries.object()->handle, timing_->first + 1);
}

void Pass::set_bind_group(uint32_t index, const BindGroup& group) {
  base::require(index < max_bind_groups, "a bind group index beyond what every device can do");
  // Comparing addresses works because the recording keeps the group: no new group can appear at
  // the address of one remembered here.
  if (groups_[index] == group.object().get()) return;
  groups_[index] = group.object().get();
  group_sent_[index] = false;

  recording_.keep(group.object());
  for (const Binding& binding : group.object()->bindings) {
    if (const auto* buffer = std::get_if<Buffer>(&binding)) recording_.keep_buffer(*buffer);
  }
}

void Pass::set_immediate_bytes(std::span<const std::byte> bytes) {
  // Only the leading bytes are compared and replaced. After 16 bytes, setting 8 leaves bytes 8 to
  // 15 as they were, and they are sent along if the layout covers them.
  if (std::ranges::equal(bytes, std::span(immediates_).first(bytes.size()))) return;
  std::ranges::copy(bytes, immediates_.begin());
  immediates_sent_ = false;
}

void Pass::bind_pipeline(const std::shared_ptr<vulkan::Pipeline>& pipeline) {
  if (pipeline_ == pipeline.get()) return;
  // Vulkan keeps descriptor sets and push constants across pipelines of the same layout; with
  // another layout, everything is sent anew.
  if (pipeline_ == nullptr || pipeline_->layout != pipeline->layout) {
    group_sent_.fill(false);
    immediates_sent_ = false;
  }
  pipeline_ = pipeline.get();
  recording_.keep(pipeline);
  vkCmdBindPipeline(recording_.commands(), pipeline->bind_point, pipeline->handle);
}

void Pass::send_bindings() {
  base::require(pipeline_ != nullptr, "a pass needs a pipeline first");
  const vulkan::PipelineLayout& layout = *pipeline_->layout;
  for (uint32_t index = 0; index < layout.groups.size(); ++index) {
    if (group_sent_[index]) continue;
    const vulkan::BindGroup* group = groups_[index];
    // Layouts are compared by identity: a group made from a different layout object is refused
    // even when the binding types agree.
    base::require(group != nullptr && group->layout == layout.groups[index].object(),
                  "a bind group does not match the pipeline's layout");
    vkCmdBindDescriptorSets(recording_.commands(), pipeline_->bind_point, layout.handle, index, 1,
                            &group->handle, 0, nullptr);
    group_sent_[index] = true;
  }
  if (!immediates_sent_ && layout.immediate_bytes > 0) {
    vkCmdPushConstants(recording_.commands(), layout.handle, vulkan::all_stages, 0,
                       layout.immediate_bytes, immediates_.data());
    immediates_sent_ = true;
  }
}

RenderPass::RenderPass(CommandEncoder& encoder, const RenderPassDesc& desc)
    : Pass(encoder.recording(), desc.timing),
      target_(desc.target),
      area_(desc.area.value_or(desc.target.size())) {
  base::require(
      target_.usage().attachment && !area_.empty() && lies_within({{}, area_}, target_.size()),
      "a render pass needs an area within an attachment");
  const vulkan::Texture& texture = *target_.object();
  VkCommandBuffer commands = recording().commands();
  recording().keep(target_.object());
  // Recorded before the render pass begins, while the layout can still be changed by a plain
  // barrier. Naming the resting layout preserves the texels, which a pass without a clear colour
  // loads.
  image_barrier(commands, *texture.image, resting(*texture.image), access::attachment);

  VkClearValue clear{};
  if (desc.clear) std::ranges::copy(*desc.clear, clear.color.float32);
  const VkRenderPassBeginInfo info{
      .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
      .renderPass = texture.context->render_pass(
          texture.format, desc.clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD),
      .framebuffer = texture.framebuffer,
      .renderArea = {{0, 0}, {area_.width, area_.height}},
      .clearValueCount = 1,
      .pClearValues = &clear};
  vkCmdBeginRenderPass(commands, &info, VK_SUBPASS_CONTENTS_INLINE);

  const VkViewport viewport{.width = static_cast<float>(area_.width),
                            .height = static_cast<float>(area_.height),
                            .maxDepth = 1};
  vkCmdSetViewport(commands, 0, 1, &viewport);
  reset_scissor();
}

RenderPass::~RenderPass() {
  const vulkan::Image& image = *target_.object()->image;
  // The render pass has to end first; the barrier then returns the image to rest.
  vkCmdEndRenderPass(recording().commands());
  image_barrier(recording().commands(), image, access::attachment, resting(image));
}

void RenderPass::set_vertex_buffer(const Buffer& buffer) {
  if (vertex_buffer_ == buffer.object().get()) return;
  vertex_buffer_ = buffer.object().get();
  recording().keep_buffer(buffer);
  const VkDeviceSize offset = 0;
  vkCmdBindVertexBuffers(recording().commands(), 0, 1, &vertex_buffer_->handle, &offset);
}

void RenderPass::set_scissor(Region region) {
  base::require(lies_within(region, area_), "a scissor outside its pass");
  const VkOffset3D offset = offset_of(region.origin);
  const VkRect2D scissor{{offset.x, offset.y}, {region.size.width, region.size.height}};
  vkCmdSetScissor(recording().commands(), 0, 1, &scissor);
}

void RenderPass::clear(Region region, const ClearColor& color) {
  base::require(lies_within(region, area_), "a clear outside its pass");
  // Vulkan requires a clear rectangle to have an area.
  if (region.size.empty()) return;
  VkClearAttachment attachment{.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT, .colorAttachment = 0};
  std::ranges::copy(color, attachment.clearValue.color.float32);
  const VkOffset3D offset = offset_of(region.origin);
  const VkClearRect rect{.rect = {{offset.x, offset.y}, {region.size.width, region.size.height}},
                         .baseArrayLayer = 0,
                         .layerCount = 1};
  // Takes effect in order with the draws around it, and the scissor does not limit it.
  vkCmdClearAttachments(recording().commands(), 1, &attachment, 1, &rect);
}

void RenderPass::draw(uint32_t vertex_count, uint32_t first_instance, uint32_t instance_count) {
  // With nothing to draw, no pipeline or bind group is required yet.
  if (vertex_count == 0 || instance_count == 0) return;
  send_bindings();
  vkCmdDraw(recording().commands(), vertex_count, instance_count, 0, first_instance);
}

ComputePass::ComputePass(CommandEncoder& encoder, std::optional<PassTiming> timing)
    : Pass(encoder.recording(), std::move(timing)) {}

void ComputePass::dispatch(uint32_t x, uint32_t y, uint32_t z) {
  send_bindings();
  // A pair of barriers around each dispatch lets the next one read or overwrite what this one
  // wrote.
  const BufferWrite write(recording().commands(), access::compute);
  vkCmdDispatch(recording().commands(), x, y, z);
}

}  // namespace weft::gpu
