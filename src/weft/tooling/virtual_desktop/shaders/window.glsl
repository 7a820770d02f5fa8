// What every stage of the desktop's compositor knows of the window it draws, in output pixels.
// Mirrors `WindowParams` in composite.h.
layout(push_constant) uniform Window {
  vec2 origin;  // the window's top-left on the output, on whole pixels
  vec2 size;    // the window's pixel size
  vec2 out_size;
  vec2 shadow_offset;
  vec2 mask_size;  // in mask texels, each 4 by 4 window pixels
  float radius;
  float pad;    // room around the window for its blurred shadow
  float sigma;  // the shadow's blur, in mask texels
  float opacity;
  vec2 unused;
} w;
