// What this variant of the shader can draw; mirrors `shader_variant.h`. What it lacks is
// removed when it is compiled with FIXED_FEATURES, else when its pipeline is made.
#ifdef FIXED_FEATURES
const uint FEATURES = FIXED_FEATURES;
#else
layout(constant_id = 0) const uint FEATURES = 0xffffffffu;
#endif

// Bits 0 to 15 are the kinds.
#define DRAWS(kind) ((FEATURES & (1u << kind)) != 0u)
const bool SOFT_CLIPS = (FEATURES & (1u << 16)) != 0u;
const bool CONTINUOUS_CORNERS = (FEATURES & (1u << 17)) != 0u;
const bool TRANSFORMS = (FEATURES & (1u << 18)) != 0u;
