// An instance record (see display/instance.h) on its way from the vertex to the fragment stage.
// The includer defines DIRECTION as `in` or `out`.
#include "kinds.glsl"

INSTANCE_VARYINGS(flat DIRECTION)

int kind_of(vec4 words) { return int(words.y + 0.5); }
bool kind_in(int mask, int kind) { return ((mask >> kind) & 1) != 0; }

// How far the kind draws beyond its rect, with the softness or blur that `params.z` holds.
float overdraw(int kind, float z) {
  if (kind_in(NO_OVERDRAW, kind)) return 0.0;
  if (kind_in(BLUR_OVERDRAW, kind)) return 3.0 * z + 1.0;
  return kind_in(SOFTNESS_OVERDRAW, kind) ? 2.0 * z + 1.0 : 1.0;
}

// Clockwise, since y points down.
vec2 turn(vec2 p, vec2 pivot, float angle) {
  vec2 arm = p - pivot;
  float c = cos(angle);
  float s = sin(angle);
  return pivot + vec2(c * arm.x - s * arm.y, s * arm.x + c * arm.y);
}
