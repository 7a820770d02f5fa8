#version 450
// A frame of a native surface, turned and scaled into its box, converted to premultiplied colour in
// the space the target blends in, and masked as a box record would be.
#include "canvas.glsl"
#include "clip.glsl"
#include "surface.glsl"

// BGRA in plane 0 alone; NV12's luma, then its Cb, Cr pairs; or 4:2:0's luma, Cb and Cr planes.
layout(set = 0, binding = 1) uniform texture2D plane0;
layout(set = 0, binding = 2) uniform texture2D plane1;
layout(set = 0, binding = 3) uniform sampler filtering;
layout(set = 0, binding = 4) uniform texture2D plane2;

layout(location = 0) out vec4 out_color;

const int most_taps = 8;

vec3 to_linear(vec3 v) {
  v = clamp(v, 0.0, 1.0);
  if (u.color.z > 1.5) return v;
  if (u.color.z < 0.5) {
    return mix(v / 12.92, pow((v + 0.055) / 1.055, vec3(2.4)), greaterThan(v, vec3(0.04045)));
  }
  return mix(v / 4.5, pow((v + 0.099) / 1.099, vec3(1.0 / 0.45)), greaterThanEqual(v, vec3(0.081)));
}

bool three_planes() {
  return u.color.x > 2.5;
}

// Codes 1 and 3 have video-range levels.
bool video_range() {
  return three_planes() ? u.color.x < 3.5 : u.color.x < 1.5;
}

// Cb and Cr from the chroma planes' samples.
vec2 chroma(vec4 one, vec4 other) {
  return three_planes() ? vec2(one.r, other.r) : one.rg;
}

// One sample of the planes, as linear premultiplied colour.
vec4 convert(vec4 a, vec2 c) {
  if (u.color.x < 0.5) return vec4(to_linear(a.rgb) * a.a, a.a);
  float y = a.r;
  c -= 128.0 / 255.0;
  if (video_range()) {
    y = (y - 16.0 / 255.0) * (255.0 / 219.0);
    c *= 255.0 / 224.0;
  }
  vec2 k = u.color.y > 0.5 ? vec2(0.2126, 0.0722) : vec2(0.299, 0.114);
  float r = y + 2.0 * (1.0 - k.x) * c.y;
  float b = y + 2.0 * (1.0 - k.y) * c.x;
  float g = (y - k.x * r - k.y * b) / (1.0 - k.x - k.y);
  return vec4(to_linear(vec3(r, g, b)), 1.0);
}

vec4 exact(vec2 texel_at) {
  ivec2 texel = ivec2(floor(texel_at));
  return convert(texelFetch(sampler2D(plane0, filtering), texel, 0),
                 chroma(texelFetch(sampler2D(plane1, filtering), texel / 2, 0),
                        texelFetch(sampler2D(plane2, filtering), texel / 2, 0)));
}

// Averages in linear light over up to 8 × 8 bilinear taps, as many as the frame shrinks by.
vec4 supersampled(vec2 uv, vec2 size) {
  ivec2 taps = ivec2(clamp(ceil(u.sampling.yz / size), vec2(1.0), vec2(most_taps)));
  vec4 sum = vec4(0.0);
  for (int j = 0; j < taps.y; ++j) {
    for (int i = 0; i < taps.x; ++i) {
      vec2 at = uv + ((vec2(i, j) + 0.5) / vec2(taps) - 0.5) / size;
      sum += convert(textureLod(sampler2D(plane0, filtering), at, 0.0),
                     chroma(textureLod(sampler2D(plane1, filtering), at, 0.0),
                            textureLod(sampler2D(plane2, filtering), at, 0.0)));
    }
  }
  return sum / float(taps.x * taps.y);
}

void main() {
  vec2 p = gl_FragCoord.xy + canvas.origin;
  vec2 local = p - u.image.xy;
  vec2 unit = local / u.image.zw;
  if (any(lessThan(unit, vec2(0.0))) || any(greaterThanEqual(unit, vec2(1.0)))) discard;
  if (u.sampling.w > 0.5) local.x = u.image.z - local.x;

  mat2 turn = mat2(u.orient.x, u.orient.z, u.orient.y, u.orient.w);
  vec2 size = abs(u.orient.xz) * u.image.z + abs(u.orient.yw) * u.image.w;
  vec2 texel_at = turn * (local - u.image.zw * 0.5) + size * 0.5;
  vec4 color = u.sampling.x > 0.5 ? exact(texel_at) : supersampled(texel_at / size, size);

  vec2 half_size = u.node.zw * 0.5;
  float coverage = rounded_coverage(p - u.node.xy - half_size, half_size, u.radii);
  out_color = color * coverage * clip_alpha(p, u.clip, u.fade) * u.color.w;
}
