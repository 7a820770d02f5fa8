#include "weft/services/clipboard/rtf/to_html.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/code_page.h"
#include "base/one_of.h"
#include "base/utf8.h"
#include "weft/services/clipboard/html/sanitize.h"
#include "weft/services/clipboard/rtf/html_writer.h"
#include "weft/services/clipboard/rtf/tokens.h"

namespace weft::clipboard::rtf {
namespace {

namespace ascii = base::ascii;
using base::is_one_of;
using std::string_view;

/// Groups whose content is no text of the document: tables of fonts, colours and styles, the
/// document's properties, pictures and objects, headers, footers and notes.
// clang-format off
constexpr string_view kSkippedDestinations[] = {
    "fonttbl", "colortbl", "stylesheet", "listtable", "listoverridetable", "revtbl", "rsidtbl",
    "filetbl", "pgdsctbl", "latentstyles", "themedata", "colorschememapping", "datastore",
    "xmlnstbl", "info", "generator", "userprops", "docvar",
    "pict", "nonshppict", "object",
    "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf",
    "footnote", "annotation", "atnid", "atnauthor"};
// clang-format on

constexpr string_view kUnderlines[] = {
    "ul",         "uld",       "uldash",     "uldashd", "uldashdd", "uldb",
    "ulhwave",    "ulldash",   "ulth",       "ulthd",   "ulthdash", "ulthdashd",
    "ulthdashdd", "ulthldash", "ululdbwave", "ulw",     "ulwave"};

struct NamedCharacter {
  string_view word;
  char32_t code;
};
constexpr NamedCharacter kNamedCharacters[] = {
    {"emdash", 0x2014},    {"endash", 0x2013},    {"emspace", 0x2003}, {"enspace", 0x2002},
    {"qmspace", 0x2005},   {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
    {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D},     {"zwnj", 0x200C},
    {"ltrmark", 0x200E},   {"rtlmark", 0x200F},   {"tab", '\t'},       {"cell", '\t'}};

/// The code pages that the character-set words name.
struct NamedCodePage {
  string_view word;
  unsigned number;
};
constexpr NamedCodePage kNamedCodePages[] = {
    {"ansi", 1252}, {"mac", 10000}, {"pc", 437}, {"pca", 850}};

/// One word or quoted argument of a field instruction.
string_view take_argument(string_view& rest) {
  rest = base::utf8::trim_start(rest);
  if (rest.starts_with('"')) {
    const std::size_t close = std::min(rest.find('"', 1), rest.size());
    const string_view argument = rest.substr(1, close - 1);
    rest.remove_prefix(std::min(close + 1, rest.size()));
    return argument;
  }
  const std::size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
  const string_view argument = rest.substr(0, end);
  rest.remove_prefix(end);
  return argument;
}

/// Where a HYPERLINK field points: its target, with the place named by its "\l" switch.
std::optional<std::string> link_target(string_view instruction) {
  if (!ascii::equal_ignoring_case(take_argument(instruction), "HYPERLINK")) return std::nullopt;
  std::string target, place;
  while (!base::utf8::trim_start(instruction).empty()) {
    instruction = base::utf8::trim_start(instruction);
    if (instruction.starts_with('\\')) {
      instruction.remove_prefix(1);
      const char name = instruction.empty() ? ' ' : instruction.front();
      if (ascii::is_alpha(name)) instruction.remove_prefix(1);
      // \l names a place, \o a tip and \t a frame; \m and \n take nothing.
      if (name == 'l') place = take_argument(instruction);
      if (name == 'o' || name == 't') take_argument(instruction);
    } else if (target.empty()) {
      target = take_argument(instruction);
    } else {
      take_argument(instruction);
    }
  }
  if (!place.empty()) (target += '#') += place;
  if (target.empty()) return std::nullopt;
  return target;
}

/// One run over a document, holding the state of the group being read.
class Conversion {
 public:
  explicit Conversion(string_view source) : tokens_(source) {}

  std::optional<std::string> run() &&;

 private:
  enum class Destination : std::uint8_t { Body, Instruction, Skipped };

  struct State {
    Format format;
    Destination destination = Destination::Body;
    /// How many characters stand in for each \uN, for readers that don't know it.
    std::int64_t fallback_size = 1;
    /// The result of a link field, whose end closes the link.
    bool ends_link = false;
  };

  struct Field {
    /// How many groups lay around the field's own.
    std::size_t depth;
    std::string instruction;
  };

  std::optional<std::string> finish() &&;
  bool open_group();
  /// Answers whether this ends the document.
  bool close_group();
  void word(const Token& token, bool starred);
  void body_word(const Token& token);
  void symbol(char name);
  void text(string_view bytes);
  void byte(unsigned char value);
  void unicode(std::int32_t number);
  void character(char32_t code);
  /// Decodes the bytes in the document's code page.
  void flush();
  void deliver(string_view utf8);
  /// Whether a character in the source is one that stands in for a \uN before it.
  bool falls_back();

  Tokens tokens_;
  HtmlWriter html_{html::kMaxMarkupBytes};
  base::CodePage code_page_{1252};
  State state_;
  std::vector<State> outer_;
  std::vector<Field> fields_;
  std::string bytes_;
  std::int64_t fallback_left_ = 0;
  char32_t high_surrogate_ = 0;
};

std::optional<std::string> Conversion::run() && {
  if (tokens_.next().kind != Token::Open) return std::nullopt;
  const Token header = tokens_.next();
  if (header.kind != Token::Word || header.name != "rtf") return std::nullopt;

  bool starred = false;
  for (Token token = tokens_.next(); token.kind != Token::End; token = tokens_.next()) {
    const bool star = std::exchange(starred, false);
    switch (token.kind) {
      case Token::Open:
        if (!open_group()) return std::nullopt;
        break;
      case Token::Close:
        if (close_group()) return std::move(*this).finish();
        break;
      case Token::Word: word(token, star); break;
      case Token::Symbol:
        starred = token.name == "*";
        symbol(token.name.front());
        break;
      case Token::Byte: byte(token.byte); break;
      case Token::Text: text(token.name); break;
      case Token::Binary: falls_back(); break;
      case Token::End: break;
    }
  }
  return std::move(*this).finish();
}

std::optional<std::string> Conversion::finish() && {
  flush();
  deliver({});
  html_.end_link();
  return std::move(html_).finish();
}

bool Conversion::open_group() {
  flush();
  fallback_left_ = 0;
  if (outer_.size() >= kMaxGroupDepth) return false;
  outer_.push_back(state_);
  state_.ends_link = false;
  return true;
}

bool Conversion::close_group() {
  flush();
  fallback_left_ = 0;
  if (outer_.empty()) return true;
  if (state_.ends_link) html_.end_link();
  state_ = outer_.back();
  outer_.pop_back();
  while (!fields_.empty() && fields_.back().depth > outer_.size()) fields_.pop_back();
  return false;
}

bool Conversion::falls_back() {
  if (fallback_left_ == 0) return false;
  --fallback_left_;
  return true;
}

void Conversion::word(const Token& token, bool starred) {
  if (falls_back() || state_.destination == Destination::Skipped) return;
  flush();
  const string_view name = token.name;
  if (starred ? name != "fldinst" : is_one_of(name, kSkippedDestinations)) {
    state_.destination = Destination::Skipped;
    return;
  }

  const std::int32_t parameter = token.parameter.value_or(1);
  Format& format = state_.format;
  if (name == "u") return unicode(token.parameter.value_or(0));
  if (name == "uc") {
    state_.fallback_size = std::max(parameter, 0);
  } else if (name == "ansicpg" && parameter > 0) {
    code_page_ = base::CodePage(static_cast<unsigned>(parameter));
  } else if (const auto* named = std::ranges::find(kNamedCodePages, name, &NamedCodePage::word);
             named != std::end(kNamedCodePages)) {
    code_page_ = base::CodePage(named->number);
  } else if (name == "b") {
    format.bold = parameter != 0;
  } else if (name == "i") {
    format.italic = parameter != 0;
  } else if (name == "strike" || name == "striked") {
    format.strike = parameter != 0;
  } else if (is_one_of(name, kUnderlines)) {
    format.underline = parameter != 0;
  } else if (name == "ulnone") {
    format.underline = false;
  } else if (name == "plain") {
    format = {};
  } else if (name == "fldinst") {
    state_.destination = fields_.empty() ? Destination::Skipped : Destination::Instruction;
  } else if (state_.destination == Destination::Body) {
    body_word(token);
  }
}

/// The words that mean something only in the document's text.
void Conversion::body_word(const Token& token) {
  const string_view name = token.name;
  if (is_one_of(name, {"par", "sect", "page", "row"})) return html_.paragraph_break();
  if (name == "line") return html_.line_break();
  if (const auto* named = std::ranges::find(kNamedCharacters, name, &NamedCharacter::word);
      named != std::end(kNamedCharacters)) {
    return character(named->code);
  }
  if (name == "field") {
    fields_.push_back({.depth = outer_.size(), .instruction = {}});
  } else if (name == "fldrslt" && !fields_.empty()) {
    // A link inside a link's text keeps only the outer one.
    const std::optional<std::string> target = link_target(fields_.back().instruction);
    if (target && !std::ranges::any_of(outer_, &State::ends_link)) {
      html_.begin_link(*target);
      state_.ends_link = true;
    }
  }
}

void Conversion::symbol(char name) {
  switch (name) {
    case '\\':
    case '{':
    case '}': return byte(static_cast<unsigned char>(name));
    case '*': return;
  }
  if (falls_back() || state_.destination == Destination::Skipped) return;
  switch (name) {
    case '~': return character(0xA0);
    case '-': return character(0xAD);
    case '_': return character(0x2011);
  }
}

void Conversion::text(string_view bytes) {
  if (state_.destination == Destination::Skipped) return;
  for (const char c : bytes) {
    // Line ends only wrap the source.
    if (c == '\r' || c == '\n' || falls_back()) continue;
    bytes_ += c;
  }
}

void Conversion::byte(unsigned char value) {
  if (falls_back() || state_.destination == Destination::Skipped) return;
  bytes_ += static_cast<char>(value);
}

void Conversion::unicode(std::int32_t number) {
  fallback_left_ = state_.fallback_size;
  // Writers give numbers past 32767 as negative 16-bit ones.
  if (number < 0 && number >= -32768) number += 65536;
  if (number >= 0xD800 && number < 0xDC00) {
    deliver({});
    high_surrogate_ = static_cast<char32_t>(number);
    return;
  }
  if (number >= 0xDC00 && number < 0xE000 && high_surrogate_) {
    const char32_t high = std::exchange(high_surrogate_, 0);
    return character(0x10000 + ((high - 0xD800) << 10) + (static_cast<char32_t>(number) - 0xDC00));
  }
  character(number < 0 ? base::utf8::replacement : static_cast<char32_t>(number));
}

void Conversion::character(char32_t code) {
  flush();
  std::string utf8;
  base::utf8::append(utf8, code);
  deliver(utf8);
}

void Conversion::flush() {
  if (bytes_.empty()) return;
  std::string utf8;
  code_page_.append_utf8(bytes_, utf8);
  bytes_.clear();
  deliver(utf8);
}

void Conversion::deliver(string_view utf8) {
  // A high surrogate that no low one follows stands for nothing.
  if (std::exchange(high_surrogate_, 0)) deliver("\uFFFD");
  if (utf8.empty()) return;
  if (state_.destination == Destination::Body) {
    html_.text(utf8, state_.format);
  } else if (state_.destination == Destination::Instruction && !fields_.empty()) {
    fields_.back().instruction += utf8;
  }
}

}  // namespace

std::optional<std::string> to_html(string_view rtf) {
  if (rtf.empty() || rtf.size() > kMaxRtfBytes) return std::nullopt;
  return Conversion(base::utf8::trim_start(rtf)).run();
}

}  // namespace weft::clipboard::rtf
