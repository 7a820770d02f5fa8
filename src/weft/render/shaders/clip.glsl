// Distances to rounded boxes, and the clip that every record carries.
#include "features.glsl"

float saturate(float x) { return clamp(x, 0.0, 1.0); }
float shorter(vec2 v) { return min(v.x, v.y); }

// The distance to a box, given how far the point lies beyond its edges.
float sd_beyond(vec2 q) { return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)); }

// A corner whose curvature fades in. It leaves the edges further out than a circle's would, and its
// distance from that point is a polynomial in the angle.
float sd_continuous(vec2 p, vec2 half_size, float radius) {
  float extent = 1.52866483 * radius;
  vec2 q = half_size - abs(p);
  vec2 v = extent - q;
  if (v.x <= 0.0 || v.y <= 0.0) return max(-q.x, -q.y);
  float u = atan(v.y, v.x) * (4.0 / 3.14159265) - 1.0;
  float u2 = u * u;
  float reach = 1.14602295 + u2 * (-0.37573161 + u2 * (0.30796609 - 0.07724354 * u2));
  return length(v) - extent * reach;
}

// `p` is relative to the box's centre. Corners run clockwise from the top left.
float sd_rounded(vec2 p, vec2 half_size, vec4 corners) {
  vec2 side = p.x > 0.0 ? corners.yz : corners.xw;
  float radius = p.y > 0.0 ? side.y : side.x;
  if (CONTINUOUS_CORNERS && radius < 0.0) {
    return sd_continuous(p, half_size, min(-radius, shorter(half_size)));
  }
  radius = min(radius, shorter(half_size));
  return sd_beyond(abs(p) - half_size + radius) - radius;
}

float rounded_coverage(vec2 p, vec2 half_size, vec4 corners) {
  return saturate(0.5 - sd_rounded(p, half_size, corners));
}

// The inverse of `pack_clip_radii`.
vec4 unpack_clip_radii(uint word) {
  if ((word & 0x60000000u) != 0x60000000u) return vec4(uintBitsToFloat(word));
  float unit = (word & 0x10000000u) != 0u ? 2.0 : 0.5;
  if ((word & 0x80000000u) != 0u) unit = -unit;
  return vec4((uvec4(word) >> uvec4(0, 7, 14, 21)) & 127u) * unit;
}

// Each edge fades over its width. Where the clip cut into a fade, the ramp starts outside it.
vec4 faded_edges(vec4 inside, vec4 hard, uvec4 words) {
  vec4 width = vec4(unpackHalf2x16(words.x), unpackHalf2x16(words.y));
  vec4 cut = unpackUnorm4x8(words.z);
  vec4 x = clamp(inside / max(width, 1e-8) + cut, 0.0, 1.0);
  vec4 soft = x * x * (3.0 - 2.0 * x);
  soft = mix(soft, min(hard, soft), greaterThan(cut, vec4(0.0)));
  soft = mix(soft, hard, greaterThanEqual(cut, vec4(1.0)));
  return mix(hard, soft, greaterThan(width, vec4(0.0)));
}

float clip_alpha(vec2 p, vec4 bounds, uvec4 words) {
  vec4 inside = vec4(p - bounds.xy, bounds.zw - p);
  vec4 edges = clamp(inside + 0.5, 0.0, 1.0);
  if (SOFT_CLIPS && (words.x | words.y) != 0u) edges = faded_edges(inside, edges, words);

  float alpha = edges.x * edges.y * edges.z * edges.w;
  if (SOFT_CLIPS && words.w != 0u) {
    alpha *= rounded_coverage(p - (bounds.xy + bounds.zw) * 0.5, (bounds.zw - bounds.xy) * 0.5,
                              unpack_clip_radii(words.w));
  }
  return alpha;
}
