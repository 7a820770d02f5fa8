// The record of one native surface's draw. Mirrors `SurfaceUniforms`.
layout(set = 0, binding = 0) uniform Surface {
  vec4 node;   // the element's box: x, y, width, height
  vec4 image;  // where the whole frame lands
  vec4 radii;  // clockwise from the top left
  vec4 clip;   // left, top, right, bottom
  uvec4 fade;  // the instance's fade word
  vec4 color;  // pixel format (0 to 4), BT.709 matrix, transfer (0 sRGB, 1 BT.709, 2 as is), opacity
  vec4 sampling;  // exact texel reads, the frame's width and height, mirrored
  vec4 orient;    // the shown image into the buffer: a, b, c, d
} u;
