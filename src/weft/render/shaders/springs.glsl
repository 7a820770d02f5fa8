// Springs in closed form, whose tracks and nodes shader_interface.list lays out.
#include "shader_interface.glsl"

// The motion engine's exponential, step for step: near critical damping the two overdamped terms
// nearly cancel, which would magnify any difference from it ten thousandfold.
float spring_exp(float x) {
  if (x < -87.0) return 0.0;
  x = min(x, 88.0);
  float k = round(x * 1.4426950408889634);
  precise float r = fma(-k, 0.0000014286068, fma(-k, 0.69314575, x));
  precise float r2 = r * r;
  precise float high = fma(r2, 0.0013888889, fma(r, 0.008333334, 0.041666668));
  precise float series = fma(r2, fma(r2, high, fma(r, 0.16666667, 0.5)), 1.0 + r);
  return series * intBitsToFloat((int(k) + 127) << 23);
}

// The value and the velocity.
vec2 sample_spring(SpringTrack track, vec2 clock) {
  // Whole seconds cancel as integers, where no compiler can fold the fractions in first.
  precise float t = max(float(int(clock.x) - int(track.start.x)) + (clock.y - track.start.y), 0.0);
  vec2 rest = vec2(track.goal, 0.0);
  if (track.kind == SPRING_REST || t >= track.duration) return rest;

  vec4 k = track.abcd;
  if (track.kind == SPRING_UNDERDAMPED) {
    float angle = track.rates.y * t;
    return rest + exp(-track.rates.x * t) * (k.xz * cos(angle) + k.yw * sin(angle));
  }
  if (track.kind == SPRING_CRITICAL) return rest + exp(-track.rates.x * t) * (k.xz + k.yw * t);

  precise vec2 terms = k.xy * vec2(spring_exp(k.z * t), spring_exp(k.w * t));
  return rest + vec2(terms.x + terms.y, dot(terms, k.zw));
}
