// An instance record (see display/instance.h) on its way from the vertex to the fragment stage.
// The includer defines DIRECTION as `in` or `out`.
layout(location = 0) flat DIRECTION vec4 rect;
layout(location = 1) flat DIRECTION vec4 radii;
layout(location = 2) flat DIRECTION vec4 fill;
layout(location = 3) flat DIRECTION vec4 border;
layout(location = 4) flat DIRECTION vec4 params;
layout(location = 5) flat DIRECTION vec4 uv;
layout(location = 6) flat DIRECTION vec4 clip;
layout(location = 7) flat DIRECTION uvec4 fade;

const int BOX = 0;
const int SHADOW = 1;
const int GLYPH = 2;
const int INSET_SHADOW = 3;
const int VERTICAL_GRADIENT = 4;
const int STROKE = 5;
const int TRIANGLE = 6;
const int IMAGE = 7;
const int LAYER = 8;
const int DASHED_BORDER = 10;
const int GRADIENT_SEGMENT = 11;

int kind_of(vec4 words) { return int(words.y + 0.5); }

// Clockwise, since y points down.
vec2 turn(vec2 p, vec2 pivot, float angle) {
  vec2 arm = p - pivot;
  float c = cos(angle);
  float s = sin(angle);
  return pivot + vec2(c * arm.x - s * arm.y, s * arm.x + c * arm.y);
}
