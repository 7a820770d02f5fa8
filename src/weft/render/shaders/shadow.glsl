// A rounded box blurred by a Gaussian: exact across, and integrated down with four samples.

const int SHADOW_ROWS = 4;
// What those samples add up to far inside the box.
const float SHADOW_INSIDE = 0.99863125;

float gaussian(float x, float sigma) {
  return exp(-x * x / (2.0 * sigma * sigma)) / (sqrt(2.0 * 3.14159265) * sigma);
}

vec2 erf2(vec2 x) {
  // The limit changes no result, and keeps the powers finite.
  vec2 a = min(abs(x), 64.0);
  vec2 r = 1.0 + (0.278393 + (0.230389 + 0.078108 * a * a) * a) * a;
  r *= r;
  return sign(x) * (1.0 - 1.0 / (r * r));
}

// The blurred coverage at `x` of the box's row `y`.
float shadow_row(float x, float y, float sigma, float corner, vec2 half_size) {
  float into_corner = min(half_size.y - corner - abs(y), 0.0);
  float half_width =
      half_size.x - corner + sqrt(max(0.0, corner * corner - into_corner * into_corner));
  vec2 integral = 0.5 * erf2((x + vec2(half_width, -half_width)) * (sqrt(0.5) / sigma));
  return integral.x - integral.y;
}

float shadow(vec2 p, vec2 half_size, float sigma, float corner) {
  if (all(lessThanEqual(abs(p), half_size - vec2(0.0, corner) - 6.0 * sigma))) return SHADOW_INSIDE;

  vec2 span = clamp(vec2(-3.0, 3.0) * sigma, p.y - half_size.y, p.y + half_size.y);
  float stride = (span.y - span.x) / float(SHADOW_ROWS);
  float sum = 0.0;
  for (int row = 0; row < SHADOW_ROWS; ++row) {
    float y = span.x + stride * (float(row) + 0.5);
    sum += shadow_row(p.x, p.y - y, sigma, corner, half_size) * gaussian(y, sigma);
  }
  return sum * stride;
}
