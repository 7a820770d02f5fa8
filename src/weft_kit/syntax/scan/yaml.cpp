// Below `yaml` itself, every scan and cursor here ends where its line does.

#include <optional>

#include "weft_kit/syntax/scan/scanners.h"
#include "weft_kit/syntax/scan/word_set.h"

namespace weft_kit::syntax::scan {
namespace {

constexpr std::string_view kGaps = " \t\r";
constexpr WordSet kConstants("true false null ~ yes no on off .inf -.inf .nan");

Cursor& skip_spaces(Cursor& in) {
  return in.skip_while([](char c) { return c == ' '; });
}

/// Whether `sign` is here, with a gap or nothing after it.
bool at_indicator(Cursor in, std::string_view sign) {
  return in.eat(sign) && (in.done() || is_any(in.peek(), kGaps));
}

bool at_comment(const Cursor& in) {
  return is_blank(in.peek()) && in.peek(1) == '#';
}

std::string_view without_trailing(std::string_view text, std::string_view gaps) {
  return text.substr(0, text.find_last_not_of(gaps) + 1);
}

bool is_number(std::string_view scalar) {
  if (scalar.starts_with('+') || scalar.starts_with('-')) scalar.remove_prefix(1);
  if (scalar.empty() || !is_digit(scalar[0])) return false;
  return scalar.starts_with("0x") || scalar.starts_with("0o") ||
         scalar.find_first_not_of("0123456789+-.eE_") == scalar.npos;
}

/// The colon of a key that begins here.
std::optional<Cursor> key_colon(Cursor in) {
  if (is_any(in.peek(), "#!%&*>?@[{|`")) return std::nullopt;
  if (is_quote(in.peek())) {
    skip_spaces(in.skip_quoted(Lines::One));
  } else {
    while (!in.done() && !at_comment(in) && !at_indicator(in, ":")) in.advance();
  }
  return at_indicator(in, ":") ? std::optional(in) : std::nullopt;
}

/// Takes the line's dashes and key. Answers the position of the last of them, beyond which the
/// lines of a block scalar must be indented.
std::size_t leading_tokens(Scan& line) {
  std::size_t owner = line.position();
  while (at_indicator(line, "-")) {
    owner = line.position();
    line.punctuation();
    skip_spaces(line);
  }
  const auto colon = key_colon(line);
  if (!colon) return owner;
  owner = line.position();
  line.take(line.ahead(without_trailing(colon->since(owner), " ").size()), Syntax::Property);
  line.advance_to(colon->position());
  line.punctuation();
  return owner;
}

void plain_scalar(Scan& line, bool in_flow) {
  Cursor end = line.ahead(1);
  while (!end.done() && !at_comment(end) && !(in_flow && is_any(end.peek(), ",:]}"))) end.advance();
  const std::string_view scalar = without_trailing(end.since(line.position()), kGaps);

  Syntax kind = Syntax::String;
  if (kConstants.has_ignoring_case(scalar) || is_number(scalar)) kind = Syntax::Constant;
  if (end.at(":")) kind = Syntax::Property;
  line.take(line.ahead(scalar.size()), kind);
}

/// Takes the rest of the line. Answers whether it ends in the header of a block scalar.
bool values(Scan& line) {
  int open_flows = 0;
  bool block_follows = false;
  const std::size_t start = line.position();
  while (line.more()) {
    const char c = line.peek();
    const std::string_view before = line.since(start);
    if (is_any(c, kGaps)) {
      line.advance();
      continue;
    }
    if (c == '#' && (before.empty() || is_blank(before.back()))) {
      line.take(line.look().skip_line(), Syntax::Comment);
      break;
    }

    block_follows = open_flows == 0 && (c == '|' || c == '>');
    if (block_follows) {
      const auto is_option = [](char sign) { return is_digit(sign) || is_any(sign, "+-"); };
      line.take(line.ahead(1).skip_while(is_option), Syntax::Punctuation);
    } else if (is_any(c, "!&*")) {
      line.take(line.look().skip_to_any(" \t\r,]}"), Syntax::Type);
    } else if (is_quote(c)) {
      line.take(line.look().skip_quoted(Lines::One), Syntax::String);
    } else if (is_any(c, open_flows > 0 ? ":[{]}," : ":[{")) {
      open_flows += is_any(c, "[{") - is_any(c, "]}");
      line.punctuation();
    } else {
      plain_scalar(line, open_flows > 0);
    }
  }
  return block_follows;
}

}  // namespace

void yaml(Scan in) {
  // While in a block scalar: the column that its lines lie beyond.
  std::optional<std::size_t> block_column;
  for (; in.more(); in.advance()) {
    const std::size_t start = in.position();
    Scan line{in.until(in.look().skip_line().position()), in.out, in.depth};
    in.advance(line.rest().size());

    const std::size_t indent = skip_spaces(line).position() - start;
    const bool blank = line.look().skip_while(is_space).done();
    if (block_column && (blank || indent > *block_column)) {
      line.take(in, Syntax::String);
    } else if (!blank) {
      const bool marker = indent == 0 && (at_indicator(line, "---") || at_indicator(line, "..."));
      if (marker) line.punctuation(3);
      const std::size_t column = marker ? 0 : leading_tokens(line) - start;
      block_column = values(line) ? std::optional(column) : std::nullopt;
    }
  }
}

}  // namespace weft_kit::syntax::scan
