/*
 * Draws a desktop on the GPU: a backdrop, then windows from back to front, some with a blurred
 * shadow. Composite owns the pipelines, sampler and backdrop, while each Slot owns one window's
 * texture, two shadow masks and the parameters for the shaders. A slot is created for a size and
 * scale, rendered into through target(), positioned with place(), and then passed to draw() in a
 * layer. Every pipeline shares one layout of a texture, a sampler and a WindowParams block, so a
 * bind group made by bind() works with each of them.
 */
#include "weft/tooling/virtual_desktop/composite.h"

#include <cmath>
#include <limits>

#include "base/number.h"
#include "base/try.h"
#include "embedded/desktop_frag.h"
#include "embedded/desktop_vert.h"
#include "weft/gpu/staging.h"
#include "weft/tooling/virtual_desktop/backdrop.h"

namespace weft::tooling::virtual_desktop {
namespace {

using gpu::Format;

// Being an sRGB format, it is decoded to linear light when sampled and encoded again when written,
// so blending happens in linear light.
constexpr Format output_format = Format::Rgba8UnormSrgb;
constexpr Format mask_format = Format::R16Float;

// The shader stages' specialization constants: where the vertex stage draws, and what the
// fragment stage computes.
enum class Shape : std::uint32_t { WholePass, Window, Shadow };
// The numeric values go to the shaders as constants, so the order here must match what the shaders
// expect.
enum class Mode : std::uint32_t { Backdrop, Window, Mask, BlurX, BlurY, Shadow };

/// The shadows' blur and drop, in points: the key window's larger, so that a recording shows
/// which window has the keyboard.
constexpr float key_blur_points = 14, other_blur_points = 6;
constexpr float key_offset_points = 14, other_offset_points = 5;
/// Window pixels per mask texel, each way; shaders/desktop.frag counts the same.
constexpr std::uint32_t mask_step = 4;

/// A blur's deviation in mask texels.
float sigma_of(float blur_points, float scale) {
  // A blur of 14 points at scale 2 is 28 pixels, or 7 texels.
  return blur_points * scale / mask_step;
}

}  // namespace

// The key window's blur is used for every slot, so place() can switch a window between key and
// other without new masks. At scale 1 the deviation is 3.5 texels; three of them round up to 11,
// which makes 44 pixels.
std::uint32_t Slot::pad_for(float scale) {
  // Three deviations of the larger blur, on whole mask texels.
  return mask_step *
         base::saturate_cast<std::uint32_t>(std::ceil(3 * sigma_of(key_blur_points, scale)));
}

// The padding is added on both sides and the result rounded up, so a partly covered texel still
// counts: a width of 101 with a pad of 44 gives 189 pixels, hence 48 texels.
gpu::Extent Slot::mask_size(gpu::Extent window, std::uint32_t pad) {
  const auto texels = [&](std::uint32_t side) {
    return (side + 2 * pad + mask_step - 1) / mask_step;
  };
  return {texels(window.width), texels(window.height)};
}

// An empty window still gets a 1x1 texture, as textures cannot have a zero side.
Slot::Slot(const Composite& composite, gpu::Extent size, float scale)
    : size_{std::max(size.width, 1u), std::max(size.height, 1u)} {
  const gpu::Device& device = composite.device_;
  window_ = device.create_texture(
      {.label = "desktop window",
       .size = size_,
       .format = output_format,
       .usage = {.sampled = true, .attachment = true, .copy_source = true, .other_formats = true}});
  window_group_ = composite.bind(window_);
  // The padding is fixed here, so place() needs the same scale: a larger one would spread the blur
  // past the masks' margin.
  const std::uint32_t pad = pad_for(scale);
  const gpu::Extent mask = mask_size(size_, pad);
  // Two masks are needed because a pass cannot sample the texture it is drawing into; the blur
  // goes from one to the other and back.
  for (auto [texture, group] : {std::pair{&mask_a_, &mask_a_group_}, {&mask_b_, &mask_b_group_}}) {
    *texture = device.create_texture({.label = "desktop shadow",
                                      .size = mask,
                                      .format = mask_format,
                                      .usage = {.sampled = true, .attachment = true}});
    *group = composite.bind(*texture);
  }
  // Only the values that depend on the size are set here. The rest come from place(), which must
  // run before the slot is drawn.
  params_.size = {float(size_.width), float(size_.height)};
  params_.pad = float(pad);
  params_.mask_size = {float(mask.width), float(mask.height)};
}

void Slot::place(std::array<float, 2> origin, gpu::Extent output, float radius, float scale,
                 bool key) {
  // The origin is stored as given, while the radius, offset and blur are in points and are
  // multiplied by the scale. At scale 2 a key window's shadow drops 28 pixels with a deviation of
  // 7 texels, another window's 10 pixels with 3.
  params_.origin = origin;
  params_.out_size = {float(output.width), float(output.height)};
  params_.shadow_offset = {0, (key ? key_offset_points : other_offset_points) * scale};
  params_.radius = radius * scale;
  params_.sigma = sigma_of(key ? key_blur_points : other_blur_points, scale);
  params_.opacity = key ? 0.5f : 0.32f;
}

gpu::Texture Slot::target(Format format) const {
  return format == output_format ? window_ : window_.viewed_as(format);
}

Outcome<Composite> Composite::open(gpu::Device device, const std::string& path,
                                   gpu::Extent output) {
  // The backdrop takes four bytes per pixel, so this check keeps its byte count within size_t. It
  // must come before read_backdrop(), which allocates by that count.
  if (output.area() > std::numeric_limits<std::size_t>::max() / 4)
    return failure("{}x{} pixels is too large", output.width, output.height);
  TRY_ASSIGN(const render::RgbaImage backdrop, read_backdrop(path, output.width, output.height));
  // The device is moved from here on, so later steps go through composite.device_. Reading the
  // backdrop first means a bad file fails before any GPU object is made.
  Composite composite(std::move(device), output);
  composite.backdrop_ = composite.device_.create_texture({.label = "desktop backdrop",
                                                          .size = output,
                                                          .format = output_format,
                                                          .usage = {.sampled = true}});
  composite.backdrop_group_ = composite.bind(composite.backdrop_);
  gpu::Staging staging(composite.device_);
  staging.write_texture_rows(composite.backdrop_, 0, std::as_bytes(std::span(backdrop.rgba)));
  staging.submit();
  return composite;
}

// The sampler and layout are created from device_, so that member must be declared before them;
// the parameter has already been moved from.
Composite::Composite(gpu::Device device, gpu::Extent output)
    : device_(std::move(device)),
      output_(output),
      sampler_(device_.create_sampler(gpu::Filter::Linear)),
      layout_(device_.create_bind_group_layout(
          {gpu::BindingType::Texture, gpu::BindingType::Sampler})) {
  const gpu::PipelineLayout layout =
      device_.create_pipeline_layout({layout_}, sizeof(WindowParams));
  const auto module = [&](std::string_view code) {
    return device_.create_shader_module(std::as_bytes(std::span(code)));
  };
  const gpu::ShaderModule vertex = module(spirv::desktop_vert()),
                          fragment = module(spirv::desktop_frag());
  const auto pipeline = [&](std::string_view label, Shape shape, Mode mode, Format format,
                            gpu::Blend blend) {
    // One pair of shader modules serves all the pipelines, and these two constants, shape first
    // and mode second, tell them apart.
    const std::array constants{std::to_underlying(shape), std::to_underlying(mode)};
    return device_.create_render_pipeline({.label = label,
                                           .layout = layout,
                                           .vertex = vertex,
                                           .fragment = fragment,
                                           .constants = constants,
                                           .format = format,
                                           .blend = blend});
  };
  using enum gpu::Blend;
  // Passes that fill their whole target replace its contents; windows and shadows are blended over
  // what is already there.
  backdrop_pipeline_ =
      pipeline("desktop backdrop", Shape::WholePass, Mode::Backdrop, output_format, Replace);
  window_pipeline_ = pipeline("desktop window", Shape::Window, Mode::Window, output_format, Over);
  shadow_pipeline_ = pipeline("desktop shadow", Shape::Shadow, Mode::Shadow, output_format, Over);
  mask_pipeline_ = pipeline("desktop mask", Shape::WholePass, Mode::Mask, mask_format, Replace);
  blur_x_pipeline_ = pipeline("desktop blur", Shape::WholePass, Mode::BlurX, mask_format, Replace);
  blur_y_pipeline_ = pipeline("desktop blur", Shape::WholePass, Mode::BlurY, mask_format, Replace);
}

gpu::BindGroup Composite::bind(const gpu::Texture& texture) const {
  return device_.create_bind_group(layout_, {texture, sampler_});
}

// The output must have output_format, which the backdrop, window and shadow pipelines were built
// for. Each layer must refer to a slot.
void Composite::draw(gpu::CommandEncoder& encoder, const gpu::Texture& output,
                     std::span<const Layer> layers) const {
  const auto pass_over = [&](const gpu::Texture& target, const gpu::RenderPipeline& pipeline,
                             const gpu::BindGroup& source, const WindowParams& params) {
    gpu::RenderPass pass(encoder, {.target = target, .clear = gpu::ClearColor{}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, source);
    pass.set_immediates(params);
    pass.draw(3);
  };
  // The masks are made before the output pass begins, since render passes cannot nest. The
  // window's shape goes into mask A, the horizontal blur into B and the vertical blur back into A,
  // which the shadow then samples.
  for (const Layer& layer : layers) {
    if (!layer.shadow) continue;
    const Slot& slot = *layer.slot;
    pass_over(slot.mask_a_, mask_pipeline_, slot.window_group_, slot.params_);
    pass_over(slot.mask_b_, blur_x_pipeline_, slot.mask_a_group_, slot.params_);
    pass_over(slot.mask_a_, blur_y_pipeline_, slot.mask_b_group_, slot.params_);
  }
  gpu::RenderPass pass(encoder, {.target = output, .clear = gpu::ClearColor{0, 0, 0, 1}});
  pass.set_pipeline(backdrop_pipeline_);
  pass.set_bind_group(0, backdrop_group_);
  pass.set_immediates(WindowParams{});
  pass.draw(3);
  // Later layers cover earlier ones. Each shadow is drawn just before its own window, so it falls
  // on the layers below and the window covers it. The parameters are set once for both draws.
  for (const Layer& layer : layers) {
    const Slot& slot = *layer.slot;
    pass.set_immediates(slot.params_);
    if (layer.shadow) {
      pass.set_pipeline(shadow_pipeline_);
      pass.set_bind_group(0, slot.mask_a_group_);
      pass.draw(6);
    }
    pass.set_pipeline(window_pipeline_);
    pass.set_bind_group(0, slot.window_group_);
    pass.draw(6);
  }
}

}  // namespace weft::tooling::virtual_desktop
