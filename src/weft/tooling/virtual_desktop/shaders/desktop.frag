#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The compositor's fragment stages: the backdrop, a window cut to its rounded corners, and its
// shadow, made from a quarter-size mask of the window's coverage blurred along each axis.

#include "window.glsl"

const uint BACKDROP = 0u;
const uint WINDOW = 1u;
const uint MASK = 2u;
const uint BLUR_X = 3u;
const uint BLUR_Y = 4u;
const uint SHADOW = 5u;
layout(constant_id = 1) const uint MODE = BACKDROP;

layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler smoothly;

layout(location = 0) out vec4 color;

// Negative inside the window's rounded rectangle; p is in window pixels.
float rounded_distance(vec2 p) {
  vec2 half_size = w.size * 0.5;
  float r = min(w.radius, min(half_size.x, half_size.y));
  vec2 q = abs(p - half_size) - half_size + vec2(r);
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float coverage(vec2 p) {
  return clamp(0.5 - rounded_distance(p), 0.0, 1.0);
}

float mask_of_window(vec2 frag) {
  vec2 base = floor(frag) * 4.0 - vec2(w.pad);
  float sum = 0.0;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      vec2 q = base + vec2(x, y);
      if (all(greaterThanEqual(q, vec2(0.0))) && all(lessThan(q, w.size)))
        sum += texelFetch(source, ivec2(q), 0).a * coverage(q + 0.5);
    }
  }
  return sum / 16.0;
}

// Taps beyond the mask's edge count as 0, and still count in the divisor.
float blurred(vec2 frag, ivec2 axis) {
  float sigma = max(w.sigma, 0.5);
  int r = int(ceil(3.0 * sigma));
  ivec2 at = ivec2(frag);
  ivec2 size = textureSize(source, 0);
  float sum = 0.0;
  float total = 0.0;
  for (int k = -r; k <= r; ++k) {
    float weight = exp(-float(k * k) / (2.0 * sigma * sigma));
    total += weight;
    ivec2 n = at + k * axis;
    if (all(greaterThanEqual(n, ivec2(0))) && all(lessThan(n, size)))
      sum += weight * texelFetch(source, n, 0).r;
  }
  return sum / total;
}

void main() {
  vec2 frag = gl_FragCoord.xy;
  if (MODE == BACKDROP) {
    color = texelFetch(source, ivec2(frag), 0);
  } else if (MODE == WINDOW) {
    // Premultiplied texels, so the coverage scales all four channels.
    vec2 local = frag - w.origin;
    color = texelFetch(source, ivec2(floor(local)), 0) * coverage(local);
  } else if (MODE == MASK) {
    color = vec4(mask_of_window(frag), 0.0, 0.0, 0.0);
  } else if (MODE == BLUR_X || MODE == BLUR_Y) {
    color = vec4(blurred(frag, MODE == BLUR_X ? ivec2(1, 0) : ivec2(0, 1)), 0.0, 0.0, 0.0);
  } else {
    vec2 m = (frag - w.origin - w.shadow_offset + vec2(w.pad)) / 4.0;
    float alpha = textureLod(sampler2D(source, smoothly), m / w.mask_size, 0.0).r * w.opacity;
    color = vec4(0.0, 0.0, 0.0, alpha);
  }
}
