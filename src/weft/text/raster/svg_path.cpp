/*
 * Parses SVG path data into path commands with absolute coordinates. `Parser` takes a command
 * letter, or repeats the last one, and pulls its arguments from `Lexer`, which skips separators
 * after each. A malformed argument sets a lasting failure and discards the remaining text, so a
 * command can read all its arguments and be checked once, before it is appended. The commands
 * before the error are kept. Smooth curves and relative coordinates depend on the current point
 * and the previous command, which the parser updates after each one.
 */
#include "weft/text/raster/svg_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "base/ascii.h"
#include "base/number.h"

namespace weft::text {
namespace {

using Verb = PathCommand::Verb;

/// Reads arguments. After one is malformed, the rest read as 0 and `failed` stays set.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : rest_(text) { skip_spaces(); }

  bool done() const { return rest_.empty(); }
  bool failed() const { return failed_; }

  std::optional<char> letter() {
    const char first = peek(0);
    if (!base::ascii::is_alpha(first)) return std::nullopt;
    rest_.remove_prefix(1);
    skip_spaces();
    return first;
  }

  double number() {
    // Finds the number's length by hand, because numbers may touch: "1.5.5" holds 1.5 and .5, and
    // "10-5" holds 10 and -5. An "e" belongs to the number only if a digit follows it, after an
    // optional sign.
    std::size_t end = after_digits(after_sign(0));
    if (peek(end) == '.') end = after_digits(end + 1);
    if (base::ascii::to_lower(peek(end)) == 'e' &&
        base::ascii::is_digit(peek(after_sign(end + 1)))) {
      end = after_digits(after_sign(end + 1));
    }
    const auto value = base::parse_number<float>(rest_.substr(0, end));
    consume(end, value.has_value());
    return value.value_or(0);
  }

  PathPoint point() { return {number(), number()}; }

  // Takes a single character, since flags may run into what follows: "0110" is the flags 0 and 1,
  // then the number 10.
  bool flag() {
    const char digit = peek(0);
    consume(1, digit == '0' || digit == '1');
    return digit == '1';
  }

  void skip_separator() {
    skip_spaces();
    if (peek(0) == ',') rest_.remove_prefix(1);
    skip_spaces();
  }

 private:
  // Reads as a null character past the end, so that lookahead needs no bounds checks.
  char peek(std::size_t at) const { return at < rest_.size() ? rest_[at] : '\0'; }
  std::size_t after_sign(std::size_t at) const { return at + (peek(at) == '+' || peek(at) == '-'); }
  std::size_t after_digits(std::size_t at) const {
    while (base::ascii::is_digit(peek(at))) ++at;
    return at;
  }

  void skip_spaces() {
    while (base::ascii::is_space(peek(0))) rest_.remove_prefix(1);
  }

  void consume(std::size_t length, bool well_formed) {
    failed_ |= !well_formed;
    // Dropping everything after a failure makes `done` true as well.
    rest_.remove_prefix(failed_ ? rest_.size() : length);
    skip_separator();
  }

  std::string_view rest_;
  bool failed_ = false;
};

struct Arc {
  PathPoint radii;
  double rotation_degrees = 0;
  bool large = false;
  bool sweep = false;
  PathPoint to;
};

PathPoint rotated(PathPoint point, double angle) {
  return {point.x * std::cos(angle) - point.y * std::sin(angle),
          point.x * std::sin(angle) + point.y * std::cos(angle)};
}

/// Works in the space where the ellipse is the unit circle and the chord's middle is the origin.
void append_arc(Path& path, PathPoint from, const Arc& arc) {
  constexpr double kPi = std::numbers::pi;
  const double rotation = arc.rotation_degrees * kPi / 180;
  PathPoint radii{std::abs(arc.radii.x), std::abs(arc.radii.y)};
  // Undoes the ellipse's rotation and radii. Neither radius may be 0, and the end points must
  // differ, as there are divisions by the radii and by `half_chord`; `append_curve` sees to both.
  PathPoint start = rotated((from - arc.to) * 0.5, -rotation);
  start = {start.x / radii.x, start.y / radii.y};
  double half_chord = std::hypot(start.x, start.y);
  if (half_chord > 1) {  // The ellipse is too small to reach, and grows until it does.
    radii = radii * half_chord;
    start = start * (1 / half_chord);
    // Set to exactly 1, since rounding above it would make the square root and the arcsine NaN.
    half_chord = 1;
  }
  // Two unit circles pass through both end points, and the flags pick one. The vector across the
  // chord has the chord's half length, so the factor makes it the distance to the centre: for a
  // half chord of 0.6, that is 0.8.
  const double side = arc.large != arc.sweep ? 1 : -1;
  const PathPoint center =
      PathPoint{start.y, -start.x} * (side * std::sqrt(1 - half_chord * half_chord) / half_chord);
  const double small_angle = 2 * std::asin(half_chord);
  const double turn = (arc.large ? 2 * kPi - small_angle : small_angle) * (arc.sweep ? 1 : -1);

  const auto placed = [&](PathPoint on_circle) {
    const PathPoint point = center + on_circle;
    return rotated({point.x * radii.x, point.y * radii.y}, rotation) + (from + arc.to) * 0.5;
  };
  // At most a quarter turn to each cubic, so 270 degrees takes 3. The small allowance keeps
  // rounding noise from adding a piece to a half turn.
  const int pieces =
      std::max(1, base::saturate_cast<int>(std::ceil(std::abs(turn) / (kPi / 2) - 1e-6)));
  const double step = turn / pieces;
  // The usual handle length for a circular arc, about 0.5523 for a quarter turn.
  const double handle = 4.0 / 3 * std::tan(step / 4);
  PathPoint a = start - center;
  for (int piece = 1; piece <= pieces; ++piece) {
    const PathPoint b = rotated(a, step);
    // The last piece ends on the exact target, so rounding cannot leave a gap before the next
    // command.
    path.push_back(PathCommand::cubic(placed(a + PathPoint{-a.y, a.x} * handle),
                                      placed(b - PathPoint{-b.y, b.x} * handle),
                                      piece == pieces ? arc.to : placed(b)));
    a = b;
  }
}

class Parser {
 public:
  explicit Parser(std::string_view data) : lexer_(data) {}

  Path run() && {
    // "Z" stands for nothing to repeat: arguments without a letter stop the parser at the start
    // and after a close.
    char repeated = 'Z';
    while (!lexer_.done()) {
      const std::optional<char> letter = lexer_.letter();
      const char command = letter.value_or(repeated);
      const char kind = base::ascii::to_upper(command);
      if ((!letter && kind == 'Z') || (path_.empty() && kind != 'M')) break;
      // A lowercase letter differs from its `kind`, and so measures from the current point.
      if (!read_command(kind, command == kind ? PathPoint{} : current_)) break;
      // Set only now, because `reflected_control` needs the kind before this one.
      previous_kind_ = kind;
      // Further pairs after a move are lines: "M0 0 10 10" moves to 0,0 and draws to 10,10.
      repeated = command == 'M' ? 'L' : command == 'm' ? 'l' : command;
    }
    return std::move(path_);
  }

 private:
  bool read_command(char kind, PathPoint origin) {
    const auto point = [&] { return origin + lexer_.point(); };
    // Braced arguments are read from left to right.
    switch (kind) {
      case 'M': return append({Verb::Move, {point()}});
      case 'L': return append({Verb::Line, {point()}});
      case 'H': return append(PathCommand::line({origin.x + lexer_.number(), current_.y}));
      case 'V': return append(PathCommand::line({current_.x, origin.y + lexer_.number()}));
      case 'C': return append({Verb::Cubic, {point(), point(), point()}});
      case 'S': return append({Verb::Cubic, {reflected_control("CS"), point(), point()}});
      case 'Q': return append({Verb::Quad, {point(), point()}});
      case 'T': return append({Verb::Quad, {reflected_control("QT"), point()}});
      case 'A':
        // Only the end point is relative to `origin`; the radii never are.
        return append_curve(
            {lexer_.point(), lexer_.number(), lexer_.flag(), lexer_.flag(), point()});
      case 'Z': lexer_.skip_separator(); return append(PathCommand::close());
      default: return false;
    }
  }

  PathPoint reflected_control(std::string_view after_kinds) const {
    if (!after_kinds.contains(previous_kind_)) return current_;
    const auto points = path_.back().points();
    // Mirrors the last control point in the current one: with a control at 4,6 and the pen at 10,0
    // it gives 16,-6.
    return current_ * 2 - points[points.size() - 2];
  }

  /// Drawing on after a close starts a new subpath where the closed one began.
  void reopen() {
    if (path_.back().verb == Verb::Close) path_.push_back(PathCommand::move(current_));
  }

  bool append(const PathCommand& command) {
    // Failed arguments read as 0, so the command must be dropped before it reaches the path.
    if (lexer_.failed()) return false;
    if (command.verb == Verb::Move) {
      subpath_start_ = command.end();
    } else {
      reopen();
    }
    path_.push_back(command);
    current_ = command.verb == Verb::Close ? subpath_start_ : command.end();
    return true;
  }

  bool append_curve(const Arc& arc) {
    if (lexer_.failed()) return false;
    if (arc.radii.x == 0 || arc.radii.y == 0) return append(PathCommand::line(arc.to));
    // An arc to where it starts draws nothing, and returning before `reopen` leaves no stray move.
    if (arc.to == current_) return true;
    reopen();
    append_arc(path_, current_, arc);
    current_ = arc.to;
    return true;
  }

  Lexer lexer_;
  Path path_;
  PathPoint current_;
  PathPoint subpath_start_;
  char previous_kind_ = 'Z';
};

}  // namespace

Path parse_svg_path(std::string_view data) {
  return Parser(data).run();
}

}  // namespace weft::text
