// What a quad needs to know about the texture it is drawn into, as shader_interface.list lays out
// `CanvasConstants`.
#include "shader_interface.glsl"

layout(push_constant) uniform Canvas { CANVAS_CONSTANTS_MEMBERS } canvas;
