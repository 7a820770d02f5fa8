/*
 * Builds shader modules and pipelines from their descriptions. A render pipeline gathers its
 * specialization constants, instance attributes and blending into local Vulkan structures, joins
 * them with fixed state that all render pipelines share, and hands the whole to the driver in one
 * call; a compute pipeline needs only its stage and layout. The structures point into each other
 * and into the description, so all of them must live until that call returns. Both kinds go
 * through the context's pipeline cache and are counted there while they live.
 */
#include <array>
#include <cstring>

#include "weft/gpu/vulkan/objects.h"
#include "weft/gpu/vulkan/result.h"

namespace weft::gpu::vulkan {
namespace {

/// The structures below point into each other, so they stay where they are made.
struct Specialization : Owner {
  // A constant's id is its index: two values give the entries {0, 0, 4} and {1, 4, 4}, as id,
  // offset and size. The values aren't copied, so what the span views must outlive this object.
  // `info` is filled after the loop because growing `entries` may move its storage.
  explicit Specialization(std::span<const uint32_t> values) {
    for (uint32_t id = 0; id < values.size(); ++id) {
      entries.push_back({id, id * uint32_t{sizeof(uint32_t)}, sizeof(uint32_t)});
    }
    info = {count_of(entries), entries.data(), values.size_bytes(), values.data()};
  }

  std::vector<VkSpecializationMapEntry> entries;
  VkSpecializationInfo info{};
};

struct VertexInput : Owner {
  // Attributes are packed in order, 16 bytes each, with the running stride as the next offset.
  // Three formats get locations 0 to 2 at offsets 0, 16 and 32, and a stride of 48. The instance
  // data must be laid out the same way. Without formats no binding is declared, and the draw reads
  // no vertex buffer.
  explicit VertexInput(std::span<const VertexFormat> formats) {
    constexpr uint32_t attribute_bytes = 16;
    for (const VertexFormat format : formats) {
      attributes.push_back({.location = count_of(attributes),
                            .format = format == VertexFormat::Float4 ? VK_FORMAT_R32G32B32A32_SFLOAT
                                                                     : VK_FORMAT_R32G32B32A32_UINT,
                            .offset = binding.stride});
      binding.stride += attribute_bytes;
    }
    info = {.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
            .vertexBindingDescriptionCount = formats.empty() ? 0U : 1U,
            .pVertexBindingDescriptions = &binding,
            .vertexAttributeDescriptionCount = count_of(attributes),
            .pVertexAttributeDescriptions = attributes.data()};
  }

  // Attributes advance once per instance, so all vertices of an instance read the same values.
  VkVertexInputBindingDescription binding{.inputRate = VK_VERTEX_INPUT_RATE_INSTANCE};
  std::vector<VkVertexInputAttributeDescription> attributes;
  VkPipelineVertexInputStateCreateInfo info{};
};

// The result keeps the `specialization` pointer; null leaves the shader's constants at their
// defaults. The entry point must be called "main".
VkPipelineShaderStageCreateInfo stage(VkShaderStageFlagBits which, const gpu::ShaderModule& module,
                                      const VkSpecializationInfo* specialization) {
  return {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
          .stage = which,
          .module = module.object()->handle,
          .pName = "main",
          .pSpecializationInfo = specialization};
}

// The source factor of one means that shaders must output colour already multiplied by alpha. A
// source of 0.3 with alpha 0.5 over 0.4 gives 0.3 + 0.4 * 0.5 = 0.5, while `Add` gives 0.7. For
// `Replace` blending is off and the factors are ignored.
VkPipelineColorBlendAttachmentState blend_state(Blend blend) {
  const VkBlendFactor kept =
      blend == Blend::Add ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  return {.blendEnable = blend == Blend::Replace ? VK_FALSE : VK_TRUE,
          .srcColorBlendFactor = VK_BLEND_FACTOR_ONE,
          .dstColorBlendFactor = kept,
          .colorBlendOp = VK_BLEND_OP_ADD,
          .srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE,
          .dstAlphaBlendFactor = kept,
          .alphaBlendOp = VK_BLEND_OP_ADD,
          .colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                            VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT};
}

// The viewport and scissor pointers stay null because both are dynamic state; only the counts are
// fixed here.
constexpr VkPipelineViewportStateCreateInfo one_viewport{
    .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
    .viewportCount = 1,
    .scissorCount = 1};
// With culling off, the winding order of triangles doesn't matter.
constexpr VkPipelineRasterizationStateCreateInfo fill_both_faces{
    .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
    .polygonMode = VK_POLYGON_MODE_FILL,
    .cullMode = VK_CULL_MODE_NONE,
    .lineWidth = 1};
constexpr VkPipelineMultisampleStateCreateInfo one_sample{
    .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
    .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
// Both must be set while recording, before the first draw with such a pipeline, which has no
// values of its own for them.
constexpr std::array set_by_the_pass{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
constexpr VkPipelineDynamicStateCreateInfo dynamic_state{
    .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
    .dynamicStateCount = set_by_the_pass.size(),
    .pDynamicStates = set_by_the_pass.data()};

}  // namespace

ShaderModule::ShaderModule(std::shared_ptr<Context> owner, std::span<const std::byte> spirv)
    : DeviceObject(std::move(owner)) {
  // Vulkan reads whole words, and embedded bytes need not be aligned for that.
  std::vector<uint32_t> words(spirv.size() / sizeof(uint32_t));
  // Rounded down to whole words, since Vulkan requires a code size that is a multiple of 4.
  const size_t size = words.size() * sizeof(uint32_t);
  std::memcpy(words.data(), spirv.data(), size);
  const VkShaderModuleCreateInfo info{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                      .codeSize = size,
                                      .pCode = words.data()};
  check(vkCreateShaderModule(context->device, &info, nullptr, &handle), "a shader module");
}

ShaderModule::~ShaderModule() {
  vkDestroyShaderModule(context->device, handle, nullptr);
}

Pipeline::Pipeline(const RenderPipelineDesc& desc)
    : DeviceObject(desc.layout.object()->context),
      layout(desc.layout.object()),
      bind_point(VK_PIPELINE_BIND_POINT_GRAPHICS) {
  const Specialization constants(desc.constants);
  // Both stages get the same constants; Vulkan ignores an entry whose id a stage doesn't declare.
  const std::array stages{stage(VK_SHADER_STAGE_VERTEX_BIT, desc.vertex, &constants.info),
                          stage(VK_SHADER_STAGE_FRAGMENT_BIT, desc.fragment, &constants.info)};
  const VertexInput input(desc.instance_attributes);
  const VkPipelineInputAssemblyStateCreateInfo assembly{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
      .topology = desc.topology == Topology::TriangleStrip ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP
                                                           : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
  const VkPipelineColorBlendAttachmentState attachment = blend_state(desc.blend);
  const VkPipelineColorBlendStateCreateInfo blend{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
      .attachmentCount = 1,
      .pAttachments = &attachment};

  // The load operation doesn't count towards render pass compatibility, so the pipeline also fits
  // passes that differ from this one only in how they load or store the attachment.
  const VkGraphicsPipelineCreateInfo info{
      .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
      .stageCount = count_of(stages),
      .pStages = stages.data(),
      .pVertexInputState = &input.info,
      .pInputAssemblyState = &assembly,
      .pViewportState = &one_viewport,
      .pRasterizationState = &fill_both_faces,
      .pMultisampleState = &one_sample,
      .pColorBlendState = &blend,
      .pDynamicState = &dynamic_state,
      .layout = layout->handle,
      .renderPass = context->render_pass(desc.format, VK_ATTACHMENT_LOAD_OP_LOAD),
  };
  // The cache may be a null handle, which Vulkan accepts and then compiles without one.
  check(vkCreateGraphicsPipelines(context->device, context->pipeline_cache, 1, &info, nullptr,
                                  &handle),
        desc.label);
  context->set_label(VK_OBJECT_TYPE_PIPELINE, handle, desc.label);
  ++context->live_pipelines;
}

Pipeline::Pipeline(const ComputePipelineDesc& desc)
    : DeviceObject(desc.layout.object()->context),
      layout(desc.layout.object()),
      bind_point(VK_PIPELINE_BIND_POINT_COMPUTE) {
  const VkComputePipelineCreateInfo info{
      .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
      .stage = stage(VK_SHADER_STAGE_COMPUTE_BIT, desc.shader, nullptr),
      .layout = layout->handle};
  check(vkCreateComputePipelines(context->device, context->pipeline_cache, 1, &info, nullptr,
                                 &handle),
        desc.label);
  context->set_label(VK_OBJECT_TYPE_PIPELINE, handle, desc.label);
  ++context->live_pipelines;
}

// The layout and the context are members, released only after this body, so both outlive the
// pipeline's handle.
Pipeline::~Pipeline() {
  vkDestroyPipeline(context->device, handle, nullptr);
  --context->live_pipelines;
}

}  // namespace weft::gpu::vulkan
