/*
 * Colours shell scripts by tracking whether the next word stands where a command goes, since
 * "done" is a keyword there and a plain argument elsewhere. The loop in `run` takes token after
 * token, and each answers whether a command follows; blanks keep the last answer and a line feed
 * resets it to yes. A here-document takes two steps: its operator stores the delimiter, and the
 * next line feed takes the body. Command substitutions go through this scanner again, one level
 * deeper.
 */
#include "base/utf8.h"
#include "weft_kit/syntax/scan/brackets.h"
#include "weft_kit/syntax/scan/scanners.h"
#include "weft_kit/syntax/scan/word_set.h"

namespace weft_kit::syntax::scan {
namespace {

constexpr WordSet kKeywords(
    "if then else elif fi for while until do done case esac in function select time return exit "
    "export local readonly declare unset shift break continue");
/// The keywords and commands that another command follows.
constexpr WordSet kPrefixes(
    "then else elif time while until function if do env sudo exec nohup xargs command builtin");

constexpr bool is_name(char c) {
  return is_alnum(c) || c == '_';
}

void dollar(Scan& in) {
  const char next = in.peek(1);
  if (next == '(') {
    const Cursor close = matching(in.ahead(1), Dialect::Shell);
    in.punctuation(2);
    in.embedded(Lang::Shell, close);
    in.punctuation();
  } else if (next == '{') {
    // Stops at the line feed as well, so an unclosed brace does not swallow the following lines.
    Cursor end = in.look().skip_to_any("}\n");
    end.eat("}");
    in.take(end, Syntax::Property);
  } else if (is_digit(next) || is_any(next, "?@#*$!-")) {
    // Takes a single sign or digit: "$12" is "$1" followed by a plain 2.
    in.take(in.ahead(2), Syntax::Property);
  } else if (is_name(next)) {
    in.take(in.ahead(1).skip_while(is_name), Syntax::Property);
  } else {
    in.advance();
  }
}

void double_quoted(Scan& in) {
  // The first byte not yet marked. Each expansion cuts the string here, so "a $x b" becomes
  // string, property, string.
  std::size_t start = in.position();
  in.advance();
  while (in.more() && !in.eat("\"")) {
    if (in.at("$") && (is_word_start(in.peek(1)) || is_any(in.peek(1), "({"))) {
      in.mark(start, Syntax::String);
      dollar(in);
      start = in.position();
    } else {
      // Steps over the escaped byte too, so an escaped quote does not end the string and an
      // escaped dollar does not start an expansion.
      in.advance(in.at("\\") ? 2 : 1);
    }
  }
  in.mark(start, Syntax::String);
}

class Shell {
 public:
  explicit Shell(Scan in) : in_(in) {}

  void run() {
    while (in_.more()) {
      if (is_any(in_.peek(), " \t\r")) {
        in_.advance();
      } else if (in_.eat("\n")) {
        // Waits for the line feed because the rest of the operator's line is still ordinary code.
        if (!delimiter_.empty()) here_document();
        command_next_ = true;
      } else if (!in_.eat("\\\n") && !in_.eat("\\\r\n")) {
        // An escaped line feed does not get here and leaves `command_next_` as it was, so a
        // command goes on across lines.
        command_next_ = token();
      }
    }
  }

 private:
  /// Answers whether a command comes next.
  bool token() {
    const char c = in_.peek();
    if (c == '#') {
      in_.take(in_.look().skip_line(), Syntax::Comment);
    } else if (c == '\'') {
      in_.take(in_.ahead(1).skip_past("'"), Syntax::String);
    } else if (c == '"') {
      double_quoted(in_);
    } else if (c == '$') {
      dollar(in_);
    } else if (c == '`') {
      in_.punctuation();
      in_.embedded(Lang::Shell, in_.look().skip_to("`"));
      in_.punctuation();
    } else if (in_.at("<<<")) {
      // Checked before "<<", or a here-string would be taken for a here-document.
      in_.punctuation(3);
    } else if (in_.at("<<")) {
      here_operator();
    } else if (in_.eat("\\")) {
      // Passes the whole character, which may be several bytes long.
      if (!in_.done()) in_.advance(base::utf8::decode(in_.rest(), 0).size);
    } else if (is_any(c, "&(;{|})<>")) {
      in_.punctuation();
      // What follows a redirection is its target: in "a > b" the b is not a command.
      return !is_any(c, ")<>");
    } else {
      return word();
    }
    return false;
  }

  bool word() {
    // Every byte that ends a word is handled before this method is reached, so `text` has at least
    // one byte and reading its first is valid.
    const Cursor end = in_.look().skip_to_any("\t\n\r \"'$&();<>\\`|");
    const std::string_view text = end.since(in_.position());
    const Cursor name_end = in_.look().skip_while(is_name);

    if (text == "[" || text == "[[" || text == "]" || text == "]]") {
      in_.take(end, Syntax::Punctuation);
    } else if (!command_next_) {
      if (text == "in") in_.take(end, Syntax::Keyword);
      if (std::ranges::all_of(text, is_digit)) in_.take(end, Syntax::Constant);
    } else if (is_name(text[0]) && name_end.at("=")) {
      in_.take(name_end, Syntax::Property);
      in_.punctuation();
      in_.advance_to(end.position());
      // In "A=1 make" the command is still to come after the assignment.
      return true;
    } else {
      in_.take(end, kKeywords.has(text) ? Syntax::Keyword : Syntax::Function);
      return kPrefixes.has(text);
    }
    in_.advance_to(end.position());
    return false;
  }

  void here_operator() {
    const bool strips_tabs = in_.at("<<-");
    in_.punctuation(strips_tabs ? 3 : 2);

    Cursor end = in_.look().skip_while(is_blank);
    // Empty for a bare delimiter; otherwise the quote, which must be passed on both sides of the
    // word.
    const std::string_view quote = end.rest().substr(0, is_quote(end.peek()) ? 1 : 0);
    const std::size_t start = end.advance(quote.size()).position();
    const std::string_view delimiter = end.skip_word("-").since(start);
    // Without a delimiter nothing is stored, so the next line feed starts no here-document.
    if (delimiter.empty()) return;
    end.eat(quote);
    in_.take(end, Syntax::String);
    delimiter_ = delimiter;
    strips_tabs_ = strips_tabs;
  }

  void here_document() {
    Cursor end = in_;
    for (; !end.done(); end.advance()) {
      if (strips_tabs_) end.skip_while([](char c) { return c == '\t'; });
      const std::size_t start = end.position();
      std::string_view line = end.skip_line().since(start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // Leaves `end` after the delimiter but before its line feed, so the closing line is coloured
      // with the body and `run` sees the line feed itself.
      if (line == delimiter_) break;
    }
    in_.take(end, Syntax::String);
    // If this stayed set, the next line feed would start another here-document.
    delimiter_ = {};
  }

  Scan in_;
  bool command_next_ = true;
  /// Of the here-document that begins on the next line; empty when none does.
  std::string_view delimiter_;
  bool strips_tabs_ = false;
};

}  // namespace

void shell(Scan in) {
  Shell(in).run();
}

}  // namespace weft_kit::syntax::scan
