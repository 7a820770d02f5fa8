#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The premultiplied colour of an instance record at a pixel. Everything is worked out from the
// pixel's centre, so that records which share an edge agree about it to the last bit.

#define DIRECTION in
#include "canvas.glsl"
#include "clip.glsl"
#include "record.glsl"
#include "shadow.glsl"
#include "vector.glsl"

layout(set = 0, binding = 0) uniform texture2D glyph_page;
// A page of the image atlas, or the texture of the layer that is being composited.
layout(set = 1, binding = 0) uniform texture2D picture;

layout(location = 0) out vec4 color;

// Mixes the four texels around `at`, which counts from the first texel's centre.
#define BILINEAR(texel, at)                                                    \
  mix(mix(texel(floor(at)), texel(floor(at) + vec2(1, 0)), fract(at).x),       \
      mix(texel(floor(at) + vec2(0, 1)), texel(floor(at) + 1.0), fract(at).x), \
      fract(at).y)

vec2 half_size() { return rect.zw * 0.5; }
vec2 from_center(vec2 p) { return p - rect.xy - half_size(); }
float outline_distance(vec2 p) { return sd_rounded(from_center(p), half_size(), radii); }
float softened(float d) { return saturate(0.5 - d / (2.0 * max(params.z, 0.5))); }
float down_the_rect(vec2 p) { return saturate((p.y - rect.y) / max(rect.w, 1.0)); }

vec4 box(float d, vec4 inside, vec4 ring) {
  float inner = softened(d + max(params.x, 0.0));
  return inside * inner + ring * (softened(d) - inner);
}

vec4 vertical_gradient(vec2 p, float d) {
  float t = down_the_rect(p);
  return box(d, params.x > 0.0 ? fill : mix(fill, uv, t), mix(border, uv, t));
}

vec4 outer_shadow(vec2 p) {
  float corner = min(abs(radii.x), shorter(half_size()));
  float coverage = shadow(from_center(p), half_size(), max(params.z, 0.01), corner);
  if (uv.z > 0.0) {
    vec2 half_hole = uv.zw * 0.5;
    coverage *= 1.0 - rounded_coverage(p - rect.xy - uv.xy - half_hole, half_hole, radii.wwww);
  }
  return fill * coverage;
}

// The shape, less a blurred copy that is shrunk by the spread and moved by the offset.
vec4 inset_shadow(vec2 p, float d) {
  float spread = params.x;
  vec2 half_lit = max(half_size() - spread, 0.0);
  vec2 q = from_center(p) - uv.xy;
  float lit = params.z < 0.3
                  ? rounded_coverage(q, half_lit, sign(radii) * max(abs(radii) - spread, 0.0))
                  : shadow(q, half_lit, params.z,
                           max(min(abs(radii.x) - spread, shorter(half_lit)), 0.0));
  return fill * saturate(0.5 - d) * (1.0 - saturate(lit));
}

vec4 dashed_border(vec2 p, float d) {
  vec2 arc = ring_arc(p - rect.xy, rect.zw, radii, params.x);
  return mix(fill, border, down_the_rect(p)) * (softened(d) - softened(d + params.x)) *
         dash_coverage(arc.x, arc.y, uv.xyz);
}

vec4 gradient_segment(vec2 p, float d) {
  // A stop that another segment continues from has 2 added to it.
  bvec2 open = greaterThanEqual(params.xw, vec2(1.5));
  vec2 stops = params.xw - 2.0 * vec2(open);
  float t = uv.z > 0.0 ? length((p - rect.xy - uv.xy) / uv.zw) : 0.5 + dot(from_center(p), uv.xy);
  if ((open.x && t < stops.x) || (open.y && t >= stops.y)) return vec4(0.0);

  float share = stops.y <= stops.x + 0.000001 ? step(stops.x, t)
                                              : saturate((t - stops.x) / (stops.y - stops.x));
  return mix(fill, border, share) * softened(d);
}

float glyph_texel(vec2 at) {
  ivec2 texel = clamp(ivec2(uv.xy + at), ivec2(0), textureSize(glyph_page, 0) - 1);
  return texelFetch(glyph_page, texel, 0).r;
}

vec4 glyph(vec2 p) {
  float coverage;
  if (TRANSFORMS && (uv.z > 0.0 || params.x != 0.0)) {
    vec2 upright = params.x != 0.0 ? turn(p, rect.xy + half_size(), -params.x) : p;
    vec2 at = (upright - rect.xy) * (uv.z > 0.0 ? uv.zw / rect.zw : vec2(1.0)) - 0.5;
    coverage = BILINEAR(glyph_texel, at);
  } else {
    coverage = glyph_texel(floor(p - rect.xy));
  }
  return coverage > 0.0 ? fill * pow(coverage, params.w) : vec4(0.0);
}

vec3 srgb_encode(vec3 linear) {
  vec3 x = clamp(linear, 0.0, 1.0);
  return mix(1.055 * pow(x, vec3(1.0 / 2.4)) - 0.055, 12.92 * x, lessThanEqual(x, vec3(0.0031308)));
}

// Premultiplied before filtering, so that edges don't darken, and never a neighbour's texel.
vec4 image_texel(vec2 at) {
  ivec2 texel = ivec2(uv.xy + max(min(at, uv.zw - 1.0), 0.0));
  vec4 c = texelFetch(picture, clamp(texel, ivec2(0), textureSize(picture, 0) - 1), 0);
  if (c.a <= 0.0) return vec4(0.0);
  vec3 straight = params.z > 0.5 ? c.rgb / c.a : c.rgb;
  return vec4((canvas.srgb_blend != 0u ? srgb_encode(straight) : straight) * c.a, c.a);
}

vec4 image(vec2 p, float d) {
  vec2 at = (p - rect.xy) * uv.zw / rect.zw - 0.5;
  return BILINEAR(image_texel, at) * fill.a * saturate(0.5 - d);
}

// The part of the layer's texture that is in use. What lies beyond is left from other layers.
vec2 layer_size() { return uv.z > 0.0 ? uv.zw : rect.zw; }

vec4 nearest_layer_texel(vec2 at) {
  return texelFetch(picture, ivec2(clamp(at, vec2(0.0), layer_size() - 1.0)), 0);
}

bool is_within(vec2 at, vec2 size) {
  return at.x >= 0.0 && at.y >= 0.0 && at.x < size.x && at.y < size.y;
}

// A turned layer fades out at its edge. One that is only scaled keeps its edge sharp.
vec4 filtered_layer_texel(vec2 at) {
  return border.y == 0.0 || is_within(at, layer_size()) ? nearest_layer_texel(at) : vec4(0.0);
}

vec4 layer(vec2 p) {
  bool turned = TRANSFORMS && border.y != 0.0;
  vec2 local = (turned ? turn(p, border.zw, -border.y) : p) - rect.xy;
  if (!turned && !is_within(local, rect.zw)) return vec4(0.0);

  vec4 texel;
  if (TRANSFORMS && (turned || uv.z > 0.0)) {
    vec2 at = local * layer_size() / rect.zw - 0.5;
    texel = BILINEAR(filtered_layer_texel, at);
  } else {
    texel = nearest_layer_texel(floor(local));
  }
  // The contents of a plus-lighter layer added up without limit.
  return (params.x == 1.0 ? clamp(texel, 0.0, 1.0) : texel) * fill.a;
}

#define IS(name) (DRAWS(name) && kind == name)

vec4 shade(vec2 p, int kind) {
  if (IS(GLYPH)) return glyph(p);
  if (IS(SHADOW)) return outer_shadow(p);
  if (IS(LAYER)) return layer(p);
  if (IS(STROKE)) return fill * stroke_coverage(p, radii.xy, radii.zw, params.x, params.z > 0.5);
  if (IS(TRIANGLE)) {
    return fill * triangle_coverage(p, radii.xy, radii.zw, uv.xy, int(params.x + 0.5));
  }

  float d = outline_distance(p);
  if (IS(BOX)) return box(d, fill, border);
  if (IS(VERTICAL_GRADIENT)) return vertical_gradient(p, d);
  if (IS(INSET_SHADOW)) return inset_shadow(p, d);
  if (IS(IMAGE)) return image(p, d);
  if (IS(DASHED_BORDER)) return dashed_border(p, d);
  if (IS(GRADIENT_SEGMENT)) return gradient_segment(p, d);
  return vec4(0.0);
}

void main() {
  vec2 p = gl_FragCoord.xy + canvas.origin;
  color = shade(p, kind_of(params)) * clip_alpha(p, clip, fade);
}
