/*
 * Turns lists of binding types and resources into Vulkan descriptor sets and pipeline layouts. A
 * bind group takes a set from its layout, which allocates sets a pool at a time, fills its
 * bindings on construction, and gives the set back when destroyed, for a later group of the same
 * layout to overwrite. Groups share ownership of their layout, so the pools outlive the sets in
 * use. A mutex guards the list of free sets. A binding's position in the layout's list is its
 * number throughout.
 */
#include <array>
#include <variant>

#include "base/fatal.h"
#include "weft/gpu/vulkan/objects.h"
#include "weft/gpu/vulkan/result.h"

namespace weft::gpu::vulkan {
namespace {

constexpr uint32_t sets_per_pool = 16;

VkDescriptorType descriptor_type(BindingType type) {
  switch (type) {
    case BindingType::UniformBuffer: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case BindingType::StorageBuffer: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case BindingType::Texture: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case BindingType::Sampler: break;
  }
  return VK_DESCRIPTOR_TYPE_SAMPLER;
}

template <class Resource>
const auto& object_in(const Binding& binding) {
  // The variant must hold this kind of resource and the handle in it must not be empty, since the
  // result is dereferenced.
  const auto* resource = std::get_if<Resource>(&binding);
  base::require(resource != nullptr && *resource, "a binding does not match its layout");
  return *resource->object();
}

void write_descriptor(const BindGroup& group, uint32_t index) {
  const BindingType type = group.layout->types[index];
  const Binding& binding = group.bindings[index];

  // This is the layout that images with sampled usage rest in, so a bound texture needs no
  // transition before a draw or dispatch.
  VkDescriptorImageInfo image{.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkDescriptorBufferInfo buffer{.range = VK_WHOLE_SIZE};
  if (type == BindingType::Texture) {
    image.imageView = object_in<gpu::Texture>(binding).view;
  } else if (type == BindingType::Sampler) {
    image.sampler = object_in<gpu::Sampler>(binding).handle;
  } else {
    buffer.buffer = object_in<gpu::Buffer>(binding).handle;
  }
  // Both pointers can be passed because Vulkan reads just the one that suits the descriptor type.
  const VkWriteDescriptorSet write{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                   .dstSet = group.handle,
                                   .dstBinding = index,
                                   .descriptorCount = 1,
                                   .descriptorType = descriptor_type(type),
                                   .pImageInfo = &image,
                                   .pBufferInfo = &buffer};
  vkUpdateDescriptorSets(group.context->device, 1, &write, 0, nullptr);
}

}  // namespace

BindGroupLayout::BindGroupLayout(std::shared_ptr<Context> owner, std::vector<BindingType> bindings)
    : DeviceObject(std::move(owner)), types(std::move(bindings)) {
  std::vector<VkDescriptorSetLayoutBinding> entries;
  for (const BindingType type : types) {
    // The count before the push is the binding number: the first entry gets 0, the next 1, which
    // is how write_descriptor addresses them.
    entries.push_back({.binding = count_of(entries),
                       .descriptorType = descriptor_type(type),
                       .descriptorCount = 1,
                       .stageFlags = all_stages});
  }
  const VkDescriptorSetLayoutCreateInfo info{
      .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
      .bindingCount = count_of(entries),
      .pBindings = entries.data()};
  check(vkCreateDescriptorSetLayout(context->device, &info, nullptr, &handle),
        "a bind group layout");
}

BindGroupLayout::~BindGroupLayout() {
  // Destroying a pool frees its sets, so none is freed singly.
  for (VkDescriptorPool pool : pools_) vkDestroyDescriptorPool(context->device, pool, nullptr);
  vkDestroyDescriptorSetLayout(context->device, handle, nullptr);
}

VkDescriptorSet BindGroupLayout::take_set() {
  const std::lock_guard lock(mutex_);
  if (free_sets_.empty()) add_pool();
  VkDescriptorSet set = free_sets_.back();
  free_sets_.pop_back();
  return set;
}

void BindGroupLayout::give_back(VkDescriptorSet set) {
  const std::lock_guard lock(mutex_);
  free_sets_.push_back(set);
}

// Runs with the mutex held and the free list empty; sets still on the list would be overwritten by
// the new ones.
void BindGroupLayout::add_pool() {
  std::vector<VkDescriptorPoolSize> sizes;
  // Types may repeat, and Vulkan adds their counts up. A layout of one uniform buffer and two
  // textures asks for 16 uniform buffers and 16 + 16 sampled images, enough for 16 sets.
  for (const BindingType type : types) sizes.push_back({descriptor_type(type), sets_per_pool});
  const VkDescriptorPoolCreateInfo pool_info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                             .maxSets = sets_per_pool,
                                             .poolSizeCount = count_of(sizes),
                                             .pPoolSizes = sizes.data()};
  VkDescriptorPool& pool = pools_.emplace_back();
  check(vkCreateDescriptorPool(context->device, &pool_info, nullptr, &pool), "a descriptor pool");

  std::array<VkDescriptorSetLayout, sets_per_pool> layouts{};
  layouts.fill(handle);
  const VkDescriptorSetAllocateInfo sets_info{
      .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
      .descriptorPool = pool,
      .descriptorSetCount = sets_per_pool,
      .pSetLayouts = layouts.data()};
  free_sets_.resize(sets_per_pool);
  check(vkAllocateDescriptorSets(context->device, &sets_info, free_sets_.data()), "a bind group");
}

// The base reads the context from shape before shape is moved into layout, and take_set needs
// layout in place.
BindGroup::BindGroup(std::shared_ptr<BindGroupLayout> shape, std::vector<Binding> resources)
    : DeviceObject(shape->context),
      layout(std::move(shape)),
      bindings(std::move(resources)),
      handle(layout->take_set()) {
  base::require(bindings.size() == layout->types.size(),
                "a bind group entry for every layout entry");
  for (uint32_t index = 0; index < bindings.size(); ++index) write_descriptor(*this, index);
  ++context->live_bind_groups;
}

BindGroup::~BindGroup() {
  // The set may be rewritten as soon as it is back on the list, so the group has to live until the
  // GPU is done with it. Passes see to that by keeping the group in their recording.
  layout->give_back(handle);
  --context->live_bind_groups;
}

PipelineLayout::PipelineLayout(std::shared_ptr<Context> owner,
                               std::vector<gpu::BindGroupLayout> layouts, uint32_t immediate_size)
    : DeviceObject(std::move(owner)), groups(std::move(layouts)), immediate_bytes(immediate_size) {
  base::require(groups.size() <= max_bind_groups && immediate_bytes <= max_immediate_bytes,
                "a pipeline layout beyond what every device can do");
  std::vector<VkDescriptorSetLayout> sets;
  for (const gpu::BindGroupLayout& group : groups) sets.push_back(group.object()->handle);
  // Vulkan does not allow a range of size zero, so the range is counted only when there are
  // immediate bytes.
  const VkPushConstantRange immediates{all_stages, 0, immediate_bytes};
  const VkPipelineLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                        .setLayoutCount = count_of(sets),
                                        .pSetLayouts = sets.data(),
                                        .pushConstantRangeCount = immediate_bytes > 0 ? 1U : 0U,
                                        .pPushConstantRanges = &immediates};
  check(vkCreatePipelineLayout(context->device, &info, nullptr, &handle), "a pipeline layout");
}

PipelineLayout::~PipelineLayout() {
  vkDestroyPipelineLayout(context->device, handle, nullptr);
}

}  // namespace weft::gpu::vulkan
