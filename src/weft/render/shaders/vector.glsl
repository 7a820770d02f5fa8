// Strokes, triangles and dashes. Needs clip.glsl.

float cross2(vec2 a, vec2 b) { return a.x * b.y - a.y * b.x; }

// A stroke thinner than a pixel is drawn a pixel wide, and fainter.
float stroke_coverage(vec2 p, vec2 a, vec2 b, float half_width, bool round_caps) {
  float span = length(b - a);
  bool is_dot = span < 0.0001;
  if (is_dot && !round_caps) return 0.0;

  float reach = max(half_width, 0.5);
  vec2 direction = is_dot ? vec2(0.0) : (b - a) / span;
  float along = dot(p - a, direction);
  float d = round_caps ? length(p - a - direction * clamp(along, 0.0, span)) - reach
                       : sd_beyond(vec2(abs(along - span * 0.5) - span * 0.5,
                                        abs(cross2(direction, p - a)) - reach));
  return saturate(0.5 - d) * min(2.0 * half_width, 1.0);
}

// Past its ends an edge cuts hard: a concave polygon's inside goes on there.
float soft_edge(vec2 p, vec2 a, vec2 b, vec2 opposite) {
  vec2 edge = b - a;
  float inward = cross2(edge, p - a) / max(length(edge), 0.000001);
  if (cross2(edge, opposite - a) < 0.0) inward = -inward;
  float along = dot(p - a, edge) / max(dot(edge, edge), 0.000001);
  return along < 0.0 || along > 1.0 ? step(0.0, inward) : saturate(inward + 0.5);
}

// Both triangles of a shared edge put its ends in the same order and do the very same arithmetic,
// so exactly one of them owns each pixel.
float hard_edge(vec2 p, vec2 a, vec2 b, vec2 opposite) {
  bool swap = a.x > b.x || (a.x == b.x && a.y > b.y);
  vec2 low = swap ? b : a;
  precise vec2 edge = (swap ? a : b) - low;
  precise float side = edge.x * (opposite.y - low.y) - edge.y * (opposite.x - low.x);
  precise float here = edge.x * (p.y - low.y) - edge.y * (p.x - low.x);
  return float((side > 0.0) == (here >= 0.0));
}

float edge_coverage(vec2 p, vec2 a, vec2 b, vec2 opposite, bool soft) {
  return soft ? soft_edge(p, a, b, opposite) : hard_edge(p, a, b, opposite);
}

float triangle_coverage(vec2 p, vec2 a, vec2 b, vec2 c, int soft_edges) {
  return edge_coverage(p, a, b, c, (soft_edges & 1) != 0) *
         edge_coverage(p, b, c, a, (soft_edges & 2) != 0) *
         edge_coverage(p, c, a, b, (soft_edges & 4) != 0);
}

// How far along a border's centre line the point nearest `p` lies, and the line's whole length.
// The line runs clockwise from where the top edge leaves its left corner.
vec2 ring_arc(vec2 p, vec2 size, vec4 corners, float width) {
  vec4 radius = max(min(abs(corners), shorter(size) * 0.5) - width * 0.5, 0.0);
  vec4 arc = radius * 1.5707964;
  // Each side, from the top on, ends in the corner that follows it.
  vec4 straight = max(size.xyxy - width - radius - radius.yzwx, 0.0);
  vec4 leg = straight + arc.yzwx;
  float total = leg.x + leg.y + leg.z + leg.w;

  // Turn the point's quadrant into the top right one. `gap` is then the distance to the edge that
  // the line is heading for, and to the one it runs along.
  vec2 gap;
  vec2 corner;  // where its arc starts, and its radius
  bvec2 far = greaterThan(p, size * 0.5);
  if (far.x && !far.y) {
    gap = vec2(size.x - p.x, p.y);
    corner = vec2(straight.x, radius.y);
  } else if (far.x) {
    gap = (size - p).yx;
    corner = vec2(leg.x + straight.y, radius.z);
  } else if (far.y) {
    gap = vec2(p.x, size.y - p.y);
    corner = vec2(leg.x + leg.y + straight.z, radius.w);
  } else {
    gap = p.yx;
    corner = vec2(total - arc.x, radius.x);
  }

  vec2 past_center = corner.y + width * 0.5 - gap;
  if (past_center.x > 0.0 && past_center.y > 0.0) {
    return vec2(corner.x + atan(past_center.x, past_center.y) * corner.y, total);
  }
  return vec2(corner.x + (gap.x < gap.y ? corner.y * 1.5707964 - past_center.y : past_center.x),
              total);
}

// The pattern (dash, gap, phase) is stretched so that a whole number of periods closes the ring.
float dash_coverage(float along, float total, vec3 pattern) {
  float nominal = max(pattern.x + pattern.y, 0.001);
  float periods = max(floor(total / nominal + 0.5), 1.0);
  float stretch = max(total, 0.001) / (periods * nominal);
  float period = nominal * stretch;
  float half_dash = pattern.x * stretch * 0.5;
  float from_middle = along + pattern.z * stretch - half_dash;
  from_middle -= period * floor(from_middle / period + 0.5);
  return saturate(half_dash - abs(from_middle) + 0.5);
}
