#version 450
// Spreads each instance record over a quad that covers all it may draw. With SPRINGS defined, the
// record is first moved and faded by its spring node.

#define DIRECTION out
#include "canvas.glsl"
#include "features.glsl"
#include "record.glsl"

INSTANCE_INPUTS

#ifdef SPRINGS
#include "springs.glsl"

layout(set = 2, binding = 0) readonly buffer Nodes { SpringNode spring_nodes[]; };
layout(set = 2, binding = 1) readonly buffer Ids { uint spring_ids[]; };

void follow_springs(int kind) {
  SpringNode node = spring_nodes[spring_ids[gl_InstanceIndex]];
  vec2 offset = vec2(sample_spring(node.x, canvas.clock).x, sample_spring(node.y, canvas.clock).x);
  float alpha = clamp(sample_spring(node.opacity, canvas.clock).x, 0.0, 1.0);

  rect.xy += offset;
  // As `Instance::fade_by` fades a record: a layer's border holds its turn, an effect's its id.
  fill *= alpha;
  if (kind_in(BORDER_IS_COLOUR, kind)) border *= alpha;
  if (kind_in(UV_IS_COLOUR, kind)) uv *= alpha;
  if (kind_in(RADII_ARE_POINTS, kind)) radii += offset.xyxy;
  if (kind_in(UV_IS_POINT, kind)) uv.xy += offset;
}
#endif

vec2 quad_corner(int kind) {
  float grow = overdraw(kind, params.z);
  vec2 low = rect.xy - grow;
  vec2 high = rect.xy + rect.zw + grow;
  if (kind_in(BANDED, kind) && uv.z < 0.0) {
    low = max(low, rect.xy + uv.xy);
    high = min(high, rect.xy + vec2(-uv.z, uv.w));
  }
  bvec2 is_high = bvec2(gl_VertexIndex & 1, gl_VertexIndex >> 1);

  if (TRANSFORMS && kind == GLYPH && params.x != 0.0) {
    return turn(mix(low, high, is_high), rect.xy + rect.zw * 0.5, params.x);
  }
  if (TRANSFORMS && kind == LAYER && border.y != 0.0) {
    return turn(mix(low, high, is_high), border.zw, border.y);
  }
  // Pixels that the clip would blank need not be shaded.
  low = max(low, floor(clip.xy));
  high = max(low, min(high, ceil(clip.zw)));
  return mix(low, high, is_high);
}

void main() {
  READ_INSTANCE();

  int kind = kind_of(params);
#ifdef SPRINGS
  follow_springs(kind);
#endif
  gl_Position = vec4((quad_corner(kind) - canvas.origin) / canvas.size * 2.0 - 1.0, 0.0, 1.0);
}
