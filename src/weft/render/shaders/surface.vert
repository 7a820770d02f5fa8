#version 450
// A strip of four vertices over the element's box.
#include "canvas.glsl"
#include "surface.glsl"

void main() {
  vec2 corner = vec2(gl_VertexIndex & 1, (gl_VertexIndex >> 1) & 1);
  vec2 p = u.node.xy + corner * u.node.zw;
  gl_Position = vec4((p - canvas.origin) / canvas.size * 2.0 - 1.0, 0.0, 1.0);
}
