// What a quad needs to know about the texture it is drawn into. Mirrors `CanvasConstants`.
layout(push_constant) uniform Canvas {
  vec2 origin;  // in window pixels, like every position in a record
  vec2 size;
  vec4 backdrop_window;  // the origin and size of what the backdrop pyramid covers
  vec2 clock;            // whole seconds and the fraction
  uint srgb_blend;
} canvas;
