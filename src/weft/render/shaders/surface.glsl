// The record of one native surface's draw, as shader_interface.list lays out `SurfaceUniforms`.
#include "shader_interface.glsl"

layout(set = 0, binding = 0) uniform Surface { SURFACE_UNIFORMS_MEMBERS } u;
