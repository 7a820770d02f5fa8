#include "weft/render/pipeline_cache.h"

#include <span>
#include <string_view>
#include <utility>

#include "embedded/backdrop_composite_frag.h"
#include "embedded/backdrop_pyramid_frag.h"
#include "embedded/cover_vert.h"
#include "embedded/layer_gaussian_frag.h"
#include "embedded/quad_vert.h"
#include "embedded/spring_quad_vert.h"
#include "embedded/straight_alpha_frag.h"
#include "embedded/uber_frag.h"

namespace weft::render {
namespace {

using gpu::BindingType;
using gpu::VertexFormat;

struct Sources {
  std::string_view label;
  std::string_view (*vertex)();
  std::string_view (*fragment)();

  bool draws_instances() const { return vertex != spirv::cover_vert; }
};

constexpr std::array<Sources, 6> sources_by_program{{
    {"uber", spirv::quad_vert, spirv::uber_frag},
    {"uber", spirv::spring_quad_vert, spirv::uber_frag},
    {"backdrop blur composite", spirv::quad_vert, spirv::backdrop_composite_frag},
    {"backdrop blur", spirv::cover_vert, spirv::backdrop_pyramid_frag},
    {"layer gaussian", spirv::cover_vert, spirv::layer_gaussian_frag},
    {"straight alpha", spirv::cover_vert, spirv::straight_alpha_frag},
}};

/// The words of `display::Instance`.
constexpr std::array instance_attributes{
    VertexFormat::Float4, VertexFormat::Float4, VertexFormat::Float4, VertexFormat::Float4,
    VertexFormat::Float4, VertexFormat::Float4, VertexFormat::Float4, VertexFormat::Uint4};

}  // namespace

PipelineCache::PipelineCache(gpu::Device device)
    : device_(std::move(device)),
      sampler_(device_.create_sampler(gpu::Filter::Linear)),
      texture_layout_(
          device_.create_bind_group_layout({BindingType::Texture, BindingType::Sampler})),
      springs_layout_(device_.create_bind_group_layout(
          {BindingType::StorageBuffer, BindingType::StorageBuffer})),
      layout_(device_.create_pipeline_layout({texture_layout_, texture_layout_},
                                             gpu::max_immediate_bytes)),
      layout_with_springs_(device_.create_pipeline_layout(
          {texture_layout_, texture_layout_, springs_layout_}, gpu::max_immediate_bytes)) {}

const gpu::RenderPipeline& PipelineCache::get(const PipelineKey& key) {
  gpu::RenderPipeline& pipeline = pipelines_[key];
  if (!pipeline) pipeline = create(key);
  return pipeline;
}

gpu::RenderPipeline PipelineCache::create(const PipelineKey& key) const {
  const Sources& sources = sources_by_program.at(std::to_underlying(key.program));
  const auto module = [&](std::string_view code) {
    return device_.create_shader_module(std::as_bytes(std::span(code)));
  };
  gpu::RenderPipelineDesc desc{
      .label = sources.label,
      .layout = key.program == Program::SpringQuads ? layout_with_springs_ : layout_,
      .vertex = module(sources.vertex()),
      .fragment = module(sources.fragment()),
      .constants = key.constants,
      .format = key.format,
      .blend = key.blend};
  if (sources.draws_instances()) {
    desc.instance_attributes = instance_attributes;
    desc.topology = gpu::Topology::TriangleStrip;
  }
  return device_.create_render_pipeline(desc);
}

BoundTexture PipelineCache::create_texture(const gpu::TextureDesc& desc) const {
  const gpu::Texture texture = device_.create_texture(desc);
  return {texture, device_.create_bind_group(texture_layout_, {texture, sampler_})};
}

gpu::BindGroup PipelineCache::bind_springs(const gpu::Buffer& nodes, const gpu::Buffer& ids) const {
  return device_.create_bind_group(springs_layout_, {nodes, ids});
}

void draw_covering(gpu::RenderPass& pass, const gpu::RenderPipeline& pipeline,
                   const BoundTexture& source, const BoundTexture& second) {
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, source.group);
  pass.set_bind_group(1, second.group);
  pass.draw(3);
}

}  // namespace weft::render
