/*
 * Finds where a bracketed piece of code ends, and judges from nearby bytes whether a "<" begins an
 * element. BracketSearch moves one cursor under a stack of frames, one for each nested piece of
 * code or tree of elements, and the place of the top frame picks the next step. Code pushes a
 * frame at an element, and tags and children push one at a "{". The search is over when the stack
 * is empty or the text ends.
 */
#include "weft_kit/syntax/scan/brackets.h"

#include "weft_kit/syntax/scan/word_set.h"

namespace weft_kit::syntax::scan {
namespace {

constexpr std::size_t kLookAhead = 512;
constexpr std::size_t kLookBack = 64;
constexpr std::size_t kMaxFrames = 30;
constexpr WordSet kStatementWords(
    "let var enum const class export import return function interface");

/// After the ">" of what may be type parameters: whether a function's own parameters follow.
bool parameters_follow(Cursor in) {
  // In "<T>(a: T): T" a ":" comes after the parameters, so they belong to a function; in "<b>(see
  // below)</b>" a "<" does. Parameters still open at the line's end count as a function's.
  if (!in.eat("(")) return false;
  for (int open = 1; open > 0; in.advance()) {
    if (in.done() || in.peek() == '\n') return true;
    open += (in.peek() == '(') - (in.peek() == ')');
  }
  in.skip_while(is_blank);
  return in.at(":") || in.at("=>");
}

// "<T,>" and "<T extends U>" are type parameters; "<div id=" is settled as an element at the "=".
// Inside a nested "<" only "extends" decides. The window bounds the cost of each "<", and running
// out of it means an element.
bool type_parameters(Cursor in) {
  in = in.until(in.position() + kLookAhead).advance();
  for (int nesting = 0; !in.done();) {
    const std::size_t start = in.position();
    const char c = in.peek();
    if (is_word(c)) {
      if (in.skip_word().since(start) == "extends") return true;
      continue;
    }
    in.advance();
    if (nesting == 0 && is_any(c, "\n\"'/={,")) return c == ',';
    if (nesting == 0 && c == '>') return parameters_follow(in);
    nesting += (c == '<') - (c == '>');
  }
  return false;
}

/// Whether a value may begin after this code.
bool expects_value(std::string_view code) {
  for (std::size_t skipped = 0; !code.empty() && is_space(code.back()); ++skipped) {
    if (skipped + 1 == kLookBack) return false;
    code.remove_suffix(1);
  }
  if (code.empty() || is_any(code.back(), "!&(,:;=>?[{|")) return true;
  constexpr std::string_view kReturn = "return";
  if (!code.ends_with(kReturn)) return false;
  code.remove_suffix(kReturn.size());
  return code.empty() || !is_word(code.back());
}

/// Walks code and JSX, which may hold each other, until the outermost code ends.
class BracketSearch {
 public:
  BracketSearch(Cursor in, Dialect dialect)
      : in_(in), start_(in.position()), open_(in.peek()), dialect_(dialect) {}

  Cursor run() {
    while (!frames_.empty() && !in_.done()) {
      switch (frames_.back().place) {
        case Place::Code: step_in_code(); break;
        case Place::Children: step_in_children(); break;
        default: step_in_tag();
      }
    }
    return in_;
  }

 private:
  enum class Place : std::uint8_t { Code, OpeningTag, ClosingTag, Children };
  struct Frame {
    Place place = Place::Code;
    /// Open brackets, or open elements.
    int count = 0;
  };

  void step_in_code() {
    const char c = in_.peek();
    const bool shell = dialect_ == Dialect::Shell;
    if (is_quote(c) || c == '`') {
      in_.skip_quoted(c == '`' ? Lines::Many : Lines::One);
    } else if (shell ? c == '#' && is_any(in_.since(start_).back(), "\t\n &(;|") : in_.at("//")) {
      in_.skip_line();
    } else if (!shell && in_.eat("/*")) {
      in_.skip_past("*/");
    } else if (c == '<' && at_element()) {
      frames_.push_back({Place::OpeningTag});
      in_.advance();
    } else {
      if (c == open_) ++frames_.back().count;
      // At the outermost closing bracket the stack is empty and the cursor stays on it: "{a{b}c}"
      // counts 1, 2, 1, 0 and stops at offset 6. Callers rely on this to read the bracket
      // themselves.
      if (c == (open_ == '{' ? '}' : ')') && --frames_.back().count == 0) frames_.pop_back();
      if (!frames_.empty()) in_.advance(c == '\\' ? 2 : 1);
    }
  }

  bool at_element() const {
    return dialect_ == Dialect::Jsx && frames_.size() <= kMaxFrames &&
           expects_value(in_.since(start_)) && opens_element(in_);
  }

  void step_in_tag() {
    if (is_quote(in_.peek())) {
      in_.skip_quoted(Lines::Many);
    } else if (in_.eat("/>")) {
      end_tag(0);
    } else if (in_.eat(">")) {
      end_tag(1);
    } else if (in_.at("<")) {
      // The tag was never finished. The element is given up, and the frame below reads this "<"
      // again.
      frames_.pop_back();
    } else {
      step_or_enter_code();
    }
  }

  void end_tag(int opened) {
    Frame& frame = frames_.back();
    // One frame counts a whole tree: "<a><b/></a>" goes 1, 1, 0. The "/>" in "</>" also arrives
    // here with 0, but its place still makes it count as -1.
    frame.count += frame.place == Place::ClosingTag ? -1 : opened;
    frame.place = Place::Children;
    if (frame.count <= 0) frames_.pop_back();
  }

  void step_in_children() {
    if (code_resumes(in_)) return frames_.pop_back();
    if (opens_tag(in_)) frames_.back().place = in_.at("</") ? Place::ClosingTag : Place::OpeningTag;
    step_or_enter_code();
  }

  void step_or_enter_code() {
    // Starts at 1 because the "{" is stepped over here, whereas the first frame starts at 0 and
    // counts its own bracket.
    if (in_.at("{")) frames_.push_back({Place::Code, 1});
    in_.advance();
  }

  Cursor in_;
  std::size_t start_;
  char open_;
  Dialect dialect_;
  std::vector<Frame> frames_{1};
};

}  // namespace

Cursor matching(Cursor in, Dialect dialect) {
  return BracketSearch(in, dialect).run();
}

bool opens_element(const Cursor& in) {
  return opens_tag(in) && !in.at("</") && !type_parameters(in);
}

bool opens_tag(const Cursor& in) {
  return in.at("<") && (is_word_start(in.peek(1)) || is_any(in.peek(1), "/>"));
}

bool code_resumes(Cursor in) {
  if (!in.eat("\n")) return false;
  const std::size_t start = in.skip_while([](char c) { return is_any(c, " \t\r"); }).position();
  // The whole word is compared, so "const x" resumes code and "constant" does not.
  return is_any(in.peek(), ";)}") || kStatementWords.has(in.skip_word().since(start));
}

}  // namespace weft_kit::syntax::scan
