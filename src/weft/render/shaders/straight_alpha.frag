#version 450
#extension GL_EXT_samplerless_texture_functions : require

layout(set = 0, binding = 0) uniform texture2D premultiplied;

layout(location = 0) out vec4 color;

void main() {
  vec4 texel = texelFetch(premultiplied, ivec2(gl_FragCoord.xy), 0);
  color = texel.a > 0.0 ? vec4(texel.rgb / texel.a, texel.a) : vec4(0.0);
}
