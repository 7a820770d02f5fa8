#version 450
// Where the compositor draws: the whole pass, a window's rectangle, or its shadow's.

#include "window.glsl"

const uint WHOLE_PASS = 0u;
const uint WINDOW = 1u;
const uint SHADOW = 2u;
layout(constant_id = 0) const uint SHAPE = WHOLE_PASS;

const vec2 corners[6] =
    vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));

void main() {
  if (SHAPE == WHOLE_PASS) {
    vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
    return;
  }
  vec2 corner = corners[gl_VertexIndex];
  vec2 p = SHAPE == WINDOW
               ? w.origin + corner * w.size
               : w.origin + w.shadow_offset - w.pad + corner * (w.size + 2.0 * w.pad);
  // Clip space points down, as the output's rows do.
  gl_Position = vec4(p / w.out_size * 2.0 - 1.0, 0.0, 1.0);
}
