// What this variant of the shader can draw: a bit for each kind, and the flags that
// shader_interface.list gives `feature`. What it lacks is removed when it is compiled with
// FIXED_FEATURES, else when its pipeline is made.
#include "shader_interface.glsl"

#ifdef FIXED_FEATURES
const uint FEATURES = FIXED_FEATURES;
#else
layout(constant_id = 0) const uint FEATURES = 0xffffffffu;
#endif

#define DRAWS(kind) ((FEATURES & (1u << kind)) != 0u)
const bool SOFT_CLIPS = (FEATURES & SOFT_CLIPS_FEATURE) != 0u;
const bool CONTINUOUS_CORNERS = (FEATURES & CONTINUOUS_CORNERS_FEATURE) != 0u;
const bool TRANSFORMS = (FEATURES & TRANSFORMS_FEATURE) != 0u;
