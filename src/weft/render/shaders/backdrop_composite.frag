#version 450
// Shows the blurred backdrop within a record's rounded rectangle.

#define DIRECTION in
#include "canvas.glsl"
#include "clip.glsl"
#include "record.glsl"

layout(set = 1, binding = 0) uniform texture2D blurred;
layout(set = 1, binding = 1) uniform sampler smoothly;

layout(location = 0) out vec4 color;

void main() {
  vec2 p = gl_FragCoord.xy + canvas.origin;
  vec2 half_size = rect.zw * 0.5;
  float coverage = rounded_coverage(p - rect.xy - half_size, half_size, radii) *
                   clip_alpha(p, clip, fade) * fill.a;
  vec2 at = (p - canvas.backdrop_window.xy) / canvas.backdrop_window.zw;
  color = textureLod(sampler2D(blurred, smoothly), at, 0.0) * coverage;
}
