#version 450
#include "springs.glsl"

layout(local_size_x = 1) in;
layout(push_constant) uniform Clock { vec2 clock; };
layout(binding = 0) readonly buffer Tracks { SpringTrack tracks[]; };
layout(binding = 1) writeonly buffer Samples { vec2 samples[]; };

void main() {
  samples[gl_GlobalInvocationID.x] = sample_spring(tracks[gl_GlobalInvocationID.x], clock);
}
