// JavaScript, TypeScript, JSON, Rust, Swift and Go.

#include <optional>

#include "base/utf8.h"
#include "weft_kit/syntax/scan/brackets.h"
#include "weft_kit/syntax/scan/scanners.h"
#include "weft_kit/syntax/scan/vocabulary.h"

namespace weft_kit::syntax::scan {
namespace {

constexpr std::size_t kLongestRegex = 512;
constexpr WordSet kValueKeywords("this self Self super");
constexpr WordSet kFunctionKeywords("fn func function");
constexpr WordSet kTypeKeywords(
    "enum type class trait actor union struct protocol interface extension typealias");

// Each of these looks ahead from the start of a literal or a comment to its end.

Cursor nested_comment(Cursor in) {
  in.advance(2);
  for (int open = 1; open > 0 && !in.done();) {
    if (in.eat("/*")) {
      ++open;
    } else if (in.eat("*/")) {
      --open;
    } else {
      in.advance();
    }
  }
  return in;
}

// A "/" inside a class does not close: "/[/]/g" is one literal. A line break or the length limit
// before the closing slash means there is no regex here, and the "/" becomes punctuation.
std::optional<Cursor> regex(const Cursor& slash) {
  Cursor in = slash.until(slash.position() + kLongestRegex).advance();
  bool in_class = false;
  while (!in.done() && in.peek() != '\n') {
    const char c = in.peek();
    in.advance(c == '\\' ? 2 : 1);
    // Goes on from the uncut cursor, since `in` ends at the length limit and could lose the flags.
    if (c == '/' && !in_class) return Cursor(slash).advance_to(in.position()).skip_while(is_alpha);
    if (c == '[' || c == ']') in_class = c == '[';
  }
  return std::nullopt;
}

std::optional<Cursor> rust_raw_string(Cursor in) {
  if (!in.eat("r") && !in.eat("br")) return std::nullopt;
  const std::size_t start = in.position();
  const std::string_view hashes = in.skip_while([](char c) { return c == '#'; }).since(start);
  if (hashes.size() > 255 || !in.eat("\"")) return std::nullopt;
  // A quote closes only with as many "#" after it as opened the string, so r#"a"b"# goes on past
  // its middle quote. Without any, the first quote closes.
  while (!in.done() && !in.skip_past("\"").eat(hashes)) {
  }
  return in;
}

// Tells 'a' from the lifetime 'a by taking one character and asking for a closing quote. The
// character is decoded because it may have several bytes, as in 'é'. Without the quote the result
// is empty, and starts_attribute() gets its turn.
std::optional<Cursor> rust_literal(Cursor in) {
  if (in.at("b\"")) return in.advance().skip_quoted(Lines::Many);
  if (in.at("b'")) return in.advance().skip_quoted(Lines::One);
  if (in.at("\"")) return in.skip_quoted(Lines::Many);
  if (in.at("'\\")) return in.skip_quoted(Lines::One);
  if (!in.eat("'")) return rust_raw_string(in);
  if (in.done()) return std::nullopt;
  in.advance(base::utf8::decode(in.rest(), 0).size);
  return in.eat("'") ? std::optional(in) : std::nullopt;
}

class CLike {
 public:
  CLike(Scan in, Lang lang)
      : in_(in),
        lang_(lang),
        words_(vocabulary_of(lang)),
        jsx_(lang == Lang::JavaScript || lang == Lang::Tsx),
        script_(jsx_ || lang == Lang::TypeScript) {}

  void run() {
    while (in_.more()) {
      if (is_any(in_.peek(), " \t\r\n")) {
        in_.advance();
      } else if (in_.at("//")) {
        in_.take(in_.look().skip_line(), Syntax::Comment);
      } else if (in_.at("/*")) {
        const bool nests = lang_ == Lang::Rust || lang_ == Lang::Swift;
        in_.take(nests ? nested_comment(in_) : in_.ahead(2).skip_past("*/"), Syntax::Comment);
      } else {
        last_ = token();
      }
    }
  }

 private:
  /// What a token tells about the next one.
  struct Context {
    /// So "/" divides and "<" compares.
    bool ends_value = false;
    bool dot = false;
    /// The kind of a name that is being declared.
    std::optional<Syntax> declares{};
  };
  static constexpr Context kValue{true, false, std::nullopt};

  Context token() {
    const char c = in_.peek();
    // Literals come first: a Rust r"x" would otherwise be read as the name r, and 'a' as a
    // lifetime. When literal() returns false it has consumed nothing, so the later tests see the
    // same byte.
    if (literal()) return kValue;
    if (starts_attribute()) {
      in_.take(in_.ahead(1).skip_word(), Syntax::Keyword);
      return {};
    }
    if (is_word_start(c) || (script_ && c == '$')) return name();
    in_.punctuation();
    return {.ends_value = c == ')' || c == ']', .dot = c == '.' && !in_.at(".")};
  }

  /// Decorators, directives and lifetimes.
  bool starts_attribute() const {
    if (lang_ == Lang::Rust) return in_.at("'") && is_word_start(in_.peek(1));
    return lang_ == Lang::Swift ? is_any(in_.peek(), "@#") : script_ && in_.at("@");
  }

  bool literal() {
    const char c = in_.peek();
    if (const auto end = string_end()) {
      // A JSON string is a key when a ":" follows, even on a later line.
      const bool key = lang_ == Lang::Json && Cursor(*end).skip_while(is_space).at(":");
      in_.take(*end, key ? Syntax::Property : Syntax::String);
    } else if (is_digit(c) || (c == '.' && !last_.ends_value && is_digit(in_.peek(1)))) {
      in_.take(in_.look().skip_number(), Syntax::Constant);
    } else if (script_ && c == '`') {
      template_literal();
    } else if (jsx_ && !last_.ends_value && opens_element(in_)) {
      jsx_element(in_, lang_);
    } else {
      return false;
    }
    return true;
  }

  std::optional<Cursor> string_end() const {
    constexpr std::string_view kTripleQuote = R"(""")";
    Cursor end = in_;
    if (lang_ == Lang::Rust) return rust_literal(end);
    // Has to come before the single quote, which would take the first two of the three as an empty
    // string.
    if (lang_ == Lang::Swift && end.eat(kTripleQuote)) return end.skip_past(kTripleQuote);
    if (lang_ == Lang::Go && end.eat("`")) return end.skip_past("`");
    if (script_ && !last_.ends_value && end.at("/")) return regex(end);
    if (end.at("\"") || (lang_ != Lang::Swift && end.at("'"))) return end.skip_quoted(Lines::One);
    return std::nullopt;
  }

  // `a${b}c` gives a string up to the "$", punctuation for "${", b scanned as code, punctuation
  // for "}", then a string from c through the closing backquote. `start` moves past each insertion
  // so that its code is not painted as string.
  void template_literal() {
    std::size_t start = in_.position();
    in_.advance();
    while (in_.more() && !in_.eat("`")) {
      if (!in_.at("${")) {
        in_.advance(in_.at("\\") ? 2 : 1);
        continue;
      }
      in_.mark(start, Syntax::String);
      // The search starts on the "{" and stops on its partner, which the later punctuation()
      // colours. If the text ends first, that call has nothing left to colour.
      const Cursor close = matching(in_.ahead(1), jsx_ ? Dialect::Jsx : Dialect::Plain);
      in_.punctuation(2);
      in_.embedded(lang_, close);
      in_.punctuation();
      start = in_.position();
    }
    in_.mark(start, Syntax::String);
  }

  Context name() {
    const std::size_t start = in_.position();
    const std::string_view word = in_.skip_word(script_ ? "$" : "").since(start);
    // The "!" of "println!" joins the name, but in "a != b" it is left to the operator.
    const bool macro = lang_ == Lang::Rust && !in_.at("!=") && in_.eat("!");
    const std::optional<Syntax> kind = macro ? Syntax::Function : classify(word);
    if (kind) in_.mark(start, *kind);

    if (kind != Syntax::Keyword) return kValue;
    if (kFunctionKeywords.has(word)) return {.declares = Syntax::Function};
    if (kTypeKeywords.has(word)) return {.declares = Syntax::Type};
    // After "this" a "/" divides; after "return" it may begin a regex.
    return {.ends_value = kValueKeywords.has(word)};
  }

  std::optional<Syntax> classify(std::string_view word) const {
    const Cursor next = in_.look().skip_while(is_blank);
    const auto if_called = next.at("(") ? std::optional(Syntax::Function) : std::nullopt;
    // Behind a dot the word lists do not apply, so "a.default" is no keyword; a member gets a
    // colour only when it is called.
    if (last_.dot) return if_called;
    if (words_.constants.has(word)) return Syntax::Constant;
    if (words_.keywords.has(word) || words_.more_keywords.has(word)) return Syntax::Keyword;
    if (words_.types.has(word)) return Syntax::Type;
    if (last_.declares) return last_.declares;

    // In Go a capital only means "exported": it says nothing of functions and fields.
    const bool go = lang_ == Lang::Go;
    const bool field = go && (is_word_start(next.peek()) || (next.at(":") && !next.at(":=")));
    // Asked before the capitals, so in Go "Foo(" is a function. In the other languages a capital
    // comes first, and "Foo(" is a type.
    if (go && if_called) return if_called;
    if (is_all_caps(word)) return Syntax::Constant;
    if (base::ascii::is_upper(word[0]) && !field) return Syntax::Type;
    return if_called;
  }

  Scan in_;
  Lang lang_;
  Vocabulary words_;
  bool jsx_;
  bool script_;
  // Starts with no value ended, so a "/" that opens a script may begin a regex.
  Context last_;
};

}  // namespace

void c_like(Scan in, Lang lang) {
  CLike(in, lang).run();
}

}  // namespace weft_kit::syntax::scan
