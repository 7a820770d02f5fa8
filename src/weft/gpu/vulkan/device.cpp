#include "weft/gpu/device.h"

#include "weft/gpu/vulkan/objects.h"
#include "weft/gpu/vulkan/queue.h"

namespace weft::gpu {

uint32_t Device::max_texture_side() const {
  return object_->context->adapter.limits.maxImageDimension2D;
}

bool Device::has_timestamps() const {
  return object_->context->adapter.has_timestamps;
}

DeviceType Device::type() const {
  return object_->context->adapter.info.type;
}

DeviceCounters Device::counters() const {
  vulkan::Context& context = *object_->context;
  return {context.live_buffers, context.live_textures, context.live_bind_groups,
          context.live_pipelines, context.memory().used_bytes()};
}

Buffer Device::create_buffer(const BufferDesc& desc) const {
  return Buffer(std::make_shared<vulkan::Buffer>(object_->context, desc));
}

Texture Device::create_texture(const TextureDesc& desc) const {
  auto image = std::make_shared<vulkan::Image>(object_->context, desc);
  object_->initialize(image);
  return Texture(std::make_shared<vulkan::Texture>(std::move(image), desc.format));
}

Sampler Device::create_sampler(Filter filter) const {
  return Sampler(std::make_shared<vulkan::Sampler>(object_->context, filter));
}

QuerySet Device::create_query_set(uint32_t count) const {
  return QuerySet(std::make_shared<vulkan::QuerySet>(object_->context, count));
}

BindGroupLayout Device::create_bind_group_layout(
    std::initializer_list<BindingType> bindings) const {
  return BindGroupLayout(std::make_shared<vulkan::BindGroupLayout>(object_->context, bindings));
}

BindGroup Device::create_bind_group(const BindGroupLayout& layout,
                                    std::initializer_list<Binding> bindings) const {
  return BindGroup(std::make_shared<vulkan::BindGroup>(layout.object(), bindings));
}

PipelineLayout Device::create_pipeline_layout(std::initializer_list<BindGroupLayout> groups,
                                              uint32_t immediate_bytes) const {
  return PipelineLayout(
      std::make_shared<vulkan::PipelineLayout>(object_->context, groups, immediate_bytes));
}

ShaderModule Device::create_shader_module(std::span<const std::byte> spirv) const {
  return ShaderModule(std::make_shared<vulkan::ShaderModule>(object_->context, spirv));
}

RenderPipeline Device::create_render_pipeline(const RenderPipelineDesc& desc) const {
  return RenderPipeline(std::make_shared<vulkan::Pipeline>(desc));
}

ComputePipeline Device::create_compute_pipeline(const ComputePipelineDesc& desc) const {
  return ComputePipeline(std::make_shared<vulkan::Pipeline>(desc));
}

Submission Device::submit(CommandEncoder encoder) const {
  return object_->submit(std::move(encoder.recording_));
}

bool Device::poll() const {
  return has_completed(object_->last_submission());
}

bool Device::has_completed(Submission submission) const {
  return object_->retire() >= submission;
}

bool Device::wait(Submission submission) const {
  return object_->wait(submission);
}

bool Device::wait_idle() const {
  return wait(object_->submit(nullptr));
}

Submission Device::last_submission() const {
  return object_->last_submission();
}

bool Device::wait_quietly(Submission submission) const {
  return object_->reach(submission);
}

bool Device::is_lost() const {
  return object_->is_lost();
}

}  // namespace weft::gpu
