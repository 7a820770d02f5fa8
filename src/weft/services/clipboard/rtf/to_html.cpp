#include "weft/services/clipboard/rtf/to_html.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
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
    "colortbl", "stylesheet", "listtable", "listoverridetable", "revtbl", "rsidtbl",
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
    {"ltrmark", 0x200E},   {"rtlmark", 0x200F},   {"tab", '\t'}};

/// The code pages that the character-set words name.
struct NamedCodePage {
  string_view word;
  unsigned number;
};
constexpr NamedCodePage kNamedCodePages[] = {
    {"ansi", 1252}, {"mac", 10000}, {"pc", 437}, {"pca", 850}};

/// The code page of each character set that a font may name; the others use the document's.
struct CharacterSet {
  std::int32_t number;
  unsigned code_page;
};
constexpr CharacterSet kCharacterSets[] = {
    {77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},
    {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257},
    {204, 1251}, {222, 874},  {238, 1250}, {254, 437},  {255, 850}};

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
  enum class Destination : std::uint8_t { Body, Instruction, FontTable, Skipped };

  struct State {
    Format format;
    Destination destination = Destination::Body;
    /// How many characters stand in for each \uN, for readers that don't know it.
    std::int64_t fallback_size = 1;
    /// The result of a link field, whose end closes the link.
    bool ends_link = false;
    std::int32_t font = 0;
    /// Text that is there only for programs, such as a field's code.
    bool hidden = false;

    bool takes_text() const {
      return destination == Destination::Body || destination == Destination::Instruction;
    }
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
  void font_table_word(string_view name, std::int32_t parameter);
  /// The code page of the current font's bytes.
  base::CodePage& code_page();
  void symbol(char name);
  void text(string_view bytes);
  void byte(unsigned char value);
  void unicode(std::int32_t number);
  void character(char32_t code);
  /// Decodes the bytes gathered so far in their font's code page.
  void flush();
  void deliver(string_view utf8);
  /// Whether a character in the source is one that stands in for a \uN before it.
  bool falls_back();

  Tokens tokens_;
  HtmlWriter html_{html::kMaxMarkupBytes};
  unsigned document_code_page_ = 1252;
  std::int32_t default_font_ = 0;
  std::int32_t defined_font_ = 0;
  /// By font number, from the font table.
  std::unordered_map<std::int32_t, unsigned> font_code_pages_;
  std::unordered_map<unsigned, base::CodePage> code_pages_;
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
  if (name == "fonttbl") {
    state_.destination = Destination::FontTable;
    return;
  }
  if (state_.destination == Destination::FontTable) {
    return font_table_word(name, token.parameter.value_or(0));
  }

  const std::int32_t parameter = token.parameter.value_or(1);
  Format& format = state_.format;
  if (name == "u") return unicode(token.parameter.value_or(0));
  if (name == "uc") {
    state_.fallback_size = std::max(parameter, 0);
  } else if (name == "ansicpg" && parameter > 0) {
    document_code_page_ = static_cast<unsigned>(parameter);
  } else if (const auto* named = std::ranges::find(kNamedCodePages, name, &NamedCodePage::word);
             named != std::end(kNamedCodePages)) {
    document_code_page_ = named->number;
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
  } else if (name == "f") {
    state_.font = parameter;
  } else if (name == "deff") {
    default_font_ = state_.font = parameter;
  } else if (name == "v") {
    state_.hidden = parameter != 0;
  } else if (name == "plain") {
    format = {};
    state_.font = default_font_;
    state_.hidden = false;
  } else if (name == "fldinst") {
    state_.destination = fields_.empty() ? Destination::Skipped : Destination::Instruction;
  } else if (state_.destination == Destination::Body) {
    body_word(token);
  }
}

void Conversion::font_table_word(string_view name, std::int32_t parameter) {
  // Tables that name more fonts than this are made up; the fonts past it take the document's.
  constexpr std::size_t kMostFonts = 4096;
  if (font_code_pages_.size() >= kMostFonts) return;
  if (name == "f") {
    defined_font_ = parameter;
  } else if (name == "cpg" && parameter > 0) {
    font_code_pages_[defined_font_] = static_cast<unsigned>(parameter);
  } else if (name == "fcharset") {
    const auto* known = std::ranges::find(kCharacterSets, parameter, &CharacterSet::number);
    if (known != std::end(kCharacterSets)) font_code_pages_[defined_font_] = known->code_page;
  }
}

base::CodePage& Conversion::code_page() {
  const auto font = font_code_pages_.find(state_.font);
  const unsigned number = font != font_code_pages_.end() ? font->second : document_code_page_;
  // A document uses a few; one that keeps naming others doesn't get to keep them all open.
  constexpr std::size_t kMostOpen = 16;
  if (code_pages_.size() >= kMostOpen && !code_pages_.contains(number)) code_pages_.clear();
  return code_pages_.try_emplace(number, number).first->second;
}

/// The words that mean something only in the document's text.
void Conversion::body_word(const Token& token) {
  const string_view name = token.name;
  if (is_one_of(name, {"par", "sect", "page", "row", "nestrow"})) return html_.paragraph_break();
  if (name == "cell" || name == "nestcell") return html_.cell_break();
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
  if (!state_.takes_text()) return;
  for (const char c : bytes) {
    // Line ends only wrap the source.
    if (c == '\r' || c == '\n' || falls_back()) continue;
    bytes_ += c;
  }
}

void Conversion::byte(unsigned char value) {
  if (falls_back() || !state_.takes_text()) return;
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
  code_page().append_utf8(bytes_, utf8);
  bytes_.clear();
  deliver(utf8);
}

void Conversion::deliver(string_view utf8) {
  // A high surrogate that no low one follows stands for nothing.
  if (std::exchange(high_surrogate_, 0)) deliver("\uFFFD");
  if (utf8.empty()) return;
  if (state_.destination == Destination::Body) {
    if (!state_.hidden) html_.text(utf8, state_.format);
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
