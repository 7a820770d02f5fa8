#version 450
#extension GL_EXT_samplerless_texture_functions : require
// One step down or up the backdrop blur's pyramid. Mirrors `StepConstants` in backdrop_blur.cpp.

layout(constant_id = 0) const bool UP = false;

layout(push_constant) uniform Step {
  vec4 region;  // the least and the greatest texture coordinates that may be read
  vec4 map;     // the scale and the offset from output pixels to those coordinates
  float coarse_share;
} level;

layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler smoothly;
// On the way up: the level of the output's size, as it was on the way down.
layout(set = 1, binding = 0) uniform texture2D finer;

layout(location = 0) out vec4 color;

vec2 center;
vec2 texel;

vec2 within_region(vec2 at) { return clamp(at, level.region.xy, level.region.zw); }

vec4 tap(float x, float y) {
  return textureLod(sampler2D(source, smoothly), within_region(center + vec2(x, y) * texel), 0.0);
}

vec4 sides(float d) { return tap(-d, 0.0) + tap(d, 0.0) + tap(0.0, -d) + tap(0.0, d); }
vec4 diagonals(float d) { return tap(-d, -d) + tap(d, -d) + tap(-d, d) + tap(d, d); }

void main() {
  center = gl_FragCoord.xy * level.map.xy + level.map.zw;
  texel = 1.0 / vec2(textureSize(source, 0));
  if (UP) {
    vec4 tent = (tap(0.0, 0.0) * 4.0 + sides(1.0) * 2.0 + diagonals(1.0)) / 16.0;
    vec4 fine = textureLod(sampler2D(finer, smoothly), within_region(center), 0.0);
    color = mix(fine, tent, level.coarse_share);
  } else {
    color = (tap(0.0, 0.0) + diagonals(1.0)) / 8.0 + sides(2.0) / 16.0 + diagonals(2.0) / 32.0;
  }
}
