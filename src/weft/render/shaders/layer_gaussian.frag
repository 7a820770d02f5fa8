#version 450
#extension GL_EXT_samplerless_texture_functions : require
// One pass of a layer's blur. Mirrors `PassConstants` in layer_blur.cpp.

const uint ALONG_AXIS = 0u;
const uint REDUCE = 1u;
const uint ENLARGE = 2u;
layout(constant_id = 0) const uint MODE = ALONG_AXIS;
// The source is a plus-lighter layer, whose texels must be saturated before they are mixed.
layout(constant_id = 1) const bool ADDITIVE = false;

layout(push_constant) uniform Pass {
  vec2 used;    // the part of the source that counts; the rest is taken as transparent
  vec2 stride;  // the axis to blur along, or else source texels per output pixel
  float center_weight;
  uint tap_count;
  vec2 taps[12];  // offset and weight, each applied on both sides
} blur;

layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler smoothly;

layout(location = 0) out vec4 color;

vec4 load(vec2 texel) {
  vec2 nearest = clamp(texel, vec2(0.0), blur.used - 1.0);
  vec4 value = nearest == texel ? texelFetch(source, ivec2(nearest), 0) : vec4(0.0);
  return ADDITIVE ? clamp(value, 0.0, 1.0) : value;
}

vec4 sample_at(vec2 p) {
  if (ADDITIVE) {
    vec2 first = floor(p - 0.5);
    vec2 share = p - 0.5 - first;
    return mix(mix(load(first), load(first + vec2(1, 0)), share.x),
               mix(load(first + vec2(0, 1)), load(first + 1.0), share.x), share.y);
  }
  // Reading no further than the last texel's centre, and fading from there, equals a transparent
  // border.
  vec2 edge = clamp(p + 0.5, 0.0, 1.0) * clamp(blur.used + 0.5 - p, 0.0, 1.0);
  vec2 at = clamp(p, vec2(0.5), blur.used - 0.5) / vec2(textureSize(source, 0));
  return textureLod(sampler2D(source, smoothly), at, 0.0) * edge.x * edge.y;
}

// The exact mean of the source under an output pixel, also for fractional factors.
vec4 area_mean(vec2 p) {
  vec2 low = (p - 0.5) * blur.stride;
  vec2 high = (p + 0.5) * blur.stride;
  vec4 sum = vec4(0.0);
  for (float y = floor(low.y); y < high.y; ++y) {
    for (float x = floor(low.x); x < high.x; ++x) {
      vec2 overlap = min(vec2(x, y) + 1.0, high) - max(vec2(x, y), low);
      sum += load(vec2(x, y)) * overlap.x * overlap.y;
    }
  }
  return sum / (blur.stride.x * blur.stride.y);
}

vec4 along_axis(vec2 p) {
  vec4 sum = sample_at(p) * blur.center_weight;
  for (uint i = 0u; i < blur.tap_count; ++i) {
    vec2 offset = blur.stride * blur.taps[i].x;
    sum += (sample_at(p + offset) + sample_at(p - offset)) * blur.taps[i].y;
  }
  return sum;
}

void main() {
  vec2 p = gl_FragCoord.xy;
  if (MODE == REDUCE) {
    color = area_mean(p);
  } else if (MODE == ENLARGE) {
    color = sample_at(p * blur.stride);
  } else {
    color = along_axis(p);
  }
}
