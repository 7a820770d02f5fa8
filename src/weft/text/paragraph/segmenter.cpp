/*
 * Turns any bytes into graphemes and the code points that are shaped for them, then settles where
 * lines may break, which script each grapheme has and which way it runs. Splitting comes first,
 * since the later passes fill in fields of the graphemes that it makes. A grapheme stores only
 * where its characters begin, so an end entry closes the list and bounds the last one. Paragraphs
 * where nothing runs right to left skip ICU's bidi algorithm and stay at level 0.
 */
#include "weft/text/paragraph/segmenter.h"

#include <algorithm>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "base/wiping_string.h"

namespace weft::text {
namespace {

/// ICU compares every neutral character with all brackets that are still open, so a paragraph's
/// later brackets count as plain punctuation.
constexpr int kMaxPairedBrackets = 256;

// The last character is tested first, so that CR LF, which is one grapheme, counts as a line feed,
// while a lone CR is a line separator.
Cluster::Kind kind_of(char32_t first, char32_t last) {
  if (last == '\n') return Cluster::Kind::LineFeed;
  if (first == '\r' || first == 0x2028 || first == 0x2029) return Cluster::Kind::LineSeparator;
  // U+2007 is left out because Unicode allows no break beside it.
  const bool is_space = first == ' ' || first == '\t' || first == 0x3000 || first == 0x205F ||
                        (first >= 0x2000 && first <= 0x200A && first != 0x2007);
  // A space that carries a combining mark ends in another character than it starts with, and so
  // stays text.
  return is_space && first == last ? Cluster::Kind::Space : Cluster::Kind::Text;
}

/// Fonts draw control characters as blanks, which would hide that a value contains them.
char32_t picture_of(char32_t control) {
  if (control < 0x20) return U'␀' + control;
  return control == 0x7F ? U'␡' : base::utf8::replacement;
}

/// Whether the text is names and numbers that can break after spaces only, as most cells are.
bool has_plain_words(std::string_view text) {
  using base::ascii::is_alnum, base::ascii::is_alpha, base::ascii::is_digit;
  // A tab, a line break or any non-ASCII byte gives false, so true also means that every byte is a
  // grapheme of its own, which find_line_breaks() relies on.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_alnum(text[i]) || text[i] == ' ' || text[i] == '_' || text[i] == '@') continue;
    const bool is_separator = text[i] == '.' || text[i] == ',' || text[i] == ':';
    if (!is_separator || i == 0 || i + 1 == text.size()) return false;
    // Both neighbours exist, as the first and last byte were ruled out above. "3.14" and "a.b"
    // pass; "a.1" does not and is left to ICU.
    const bool in_word = is_alnum(text[i - 1]) && is_alpha(text[i + 1]);
    const bool in_number = is_digit(text[i - 1]) && is_digit(text[i + 1]);
    if (!in_word && !in_number) return false;
  }
  return true;
}

/// Invalid for the characters that all scripts share.
hb_script_t own_script(char32_t code) {
  if (code < 0x80) {
    return base::ascii::is_alpha(static_cast<char>(code)) ? HB_SCRIPT_LATIN : HB_SCRIPT_INVALID;
  }
  const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), code);
  const bool shared =
      script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
  return shared ? HB_SCRIPT_INVALID : script;
}

// Arabic numbers count as well: they take a raised level even in left-to-right text, so a
// paragraph that has only those still needs ICU.
bool runs_right_to_left(char32_t code) {
  if (code < 0x590) return false;
  switch (u_charDirection(static_cast<UChar32>(code))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_ARABIC_NUMBER: return true;
    default: return false;
  }
}

// The count runs through the whole paragraph and closing brackets do not lower it. From the 257th
// opening bracket on, each becomes '!', which is just as neutral but pairs with nothing.
UChar32 for_bidi(char32_t character, int& open_brackets) {
  const auto code = static_cast<UChar32>(character);
  const bool opens = u_getIntPropertyValue(code, UCHAR_BIDI_PAIRED_BRACKET_TYPE) == U_BPT_OPEN;
  const bool too_many = opens && ++open_brackets > kMaxPairedBrackets;
  return too_many ? '!' : code;
}

void append_utf16(std::u16string& text, UChar32 code) {
  if (U16_LENGTH(code) == 1) {
    text += static_cast<char16_t>(code);
  } else {
    text += {U16_LEAD(code), U16_TRAIL(code)};
  }
}

}  // namespace

Segmenter::~Segmenter() {
  base::wipe(characters_.data(), characters_.size() * sizeof(char32_t));
}

void Segmenter::segment(std::string_view text, const CharacterMarks* marks) {
  split_graphemes(text, marks);
  find_line_breaks(text);
  resolve_scripts();
  resolve_directions();
}

// The end entry is kept out of the search, so a byte past the last start gives `count()`. With
// graphemes at 0, 2 and 3, byte 1 gives index 1. Needs a text to have been segmented before.
std::size_t Segmenter::first_from(std::uint32_t byte) const {
  const auto found = std::ranges::lower_bound(graphemes_.begin(), graphemes_.end() - 1, byte, {},
                                              &Grapheme::text_start);
  return static_cast<std::size_t>(found - graphemes_.begin());
}

void Segmenter::split_graphemes(std::string_view text, const CharacterMarks* marks) {
  graphemes_.clear();
  characters_.clear();
  characters_.reserve(text.size());  // Growing would leave copies behind that are never wiped.
  grapheme_breaks_.start(text);
  std::uint32_t start = 0;
  while (start < text.size()) {
    const std::uint32_t end = grapheme_breaks_.next();
    const std::string_view grapheme = text.substr(start, end - start);
    // Pure ASCII graphemes are never looked up, so a mark for an ASCII character has no effect.
    if (marks && std::ranges::any_of(grapheme, [](char c) { return c & 0x80; })) {
      append_marked(grapheme, start, *marks);
    } else {
      append_grapheme(grapheme, start);
    }
    start = end;
  }
  // An empty text has this entry alone, which makes `count()` 0.
  graphemes_.push_back({start, static_cast<std::uint32_t>(characters_.size())});
}

void Segmenter::append_grapheme(std::string_view text, std::uint32_t start) {
  const std::size_t first = characters_.size();
  Grapheme& grapheme = graphemes_.emplace_back();
  grapheme.text_start = start;
  grapheme.first_character = static_cast<std::uint32_t>(first);
  if (text.size() == 1 && text[0] > ' ' && text[0] <= '~') {
    return characters_.push_back(static_cast<char32_t>(text[0]));
  }

  for (const base::utf8::Char character : base::utf8::Chars(text)) {
    characters_.push_back(character.code);
    // Characters past the limit are not shaped, but their bytes still belong to this grapheme, as
    // the next one starts after them.
    if (characters_.size() - first == kMaxGraphemeCharacters) break;
  }
  // Kind and tab must be read before the characters are replaced by a space below.
  grapheme.kind = kind_of(characters_[first], characters_.back());
  grapheme.is_tab = characters_[first] == '\t';
  if (grapheme.is_tab || grapheme.is_hard_break()) {
    characters_.resize(first);
    characters_.push_back(' ');
  } else if (base::utf8::is_control(characters_[first])) {
    characters_[first] = picture_of(characters_[first]);
  }
}

void Segmenter::append_marked(std::string_view text, std::uint32_t start,
                              const CharacterMarks& marks) {
  std::size_t unmarked = 0;
  for (const base::utf8::Char character : base::utf8::Chars(text)) {
    std::string mark = marks.mark_for(character.code);
    if (mark.empty()) continue;
    // Two marked characters in a row leave nothing between them, and append_grapheme() must not
    // get an empty text, as it reads the first character.
    if (character.offset > unmarked)
      append_grapheme(text.substr(unmarked, character.offset - unmarked), start + unmarked);
    Grapheme& grapheme = graphemes_.emplace_back();
    grapheme.text_start = start + static_cast<std::uint32_t>(character.offset);
    grapheme.first_character = static_cast<std::uint32_t>(characters_.size());
    // The kind stays Text whatever character was marked, so a marked U+2028 ends no paragraph in
    // resolve_directions().
    grapheme.is_mark = true;
    for (const base::utf8::Char shown :
         base::utf8::Chars(base::utf8::prefix(mark, kMaxGraphemeCharacters)))
      characters_.push_back(shown.code);
    unmarked = character.offset + character.size;
  }
  if (unmarked < text.size()) append_grapheme(text.substr(unmarked), start + unmarked);
}

void Segmenter::find_line_breaks(std::string_view text) {
  if (has_plain_words(text)) {
    for (std::size_t i = 1; i < count(); ++i) {
      graphemes_[i].may_break_before = text[i - 1] == ' ' && text[i] != ' ';
    }
    return;
  }
  line_breaks_.start(text);
  std::uint32_t opportunity = 0;
  // Breaks and graphemes both ascend, so one pass pairs them. An opportunity inside a grapheme is
  // passed over.
  for (std::size_t i = 1; i < count(); ++i) {
    while (opportunity < graphemes_[i].text_start) opportunity = line_breaks_.next();
    graphemes_[i].may_break_before = opportunity == graphemes_[i].text_start;
  }
}

// Characters without a script before the first that has one take that one's script: in "12 да" the
// digits become Cyrillic. A text with none at all is Latin. The search can use own_script() as its
// test because HB_SCRIPT_INVALID is zero.
void Segmenter::resolve_scripts() {
  const auto first_with_script = std::ranges::find_if(characters_, own_script);
  hb_script_t script =
      first_with_script == characters_.end() ? HB_SCRIPT_LATIN : own_script(*first_with_script);
  for (std::size_t i = 0; i < count(); ++i) {
    const hb_script_t own = own_script(characters_[graphemes_[i].first_character]);
    if (own != HB_SCRIPT_INVALID) script = own;
    graphemes_[i].script = script;
  }
}

void Segmenter::resolve_directions() {
  std::size_t first = 0;
  bool bidirectional = false;
  for (std::size_t i = 0; i < count(); ++i) {
    bidirectional |= runs_right_to_left(characters_[graphemes_[i].first_character]);
    // A paragraph includes the hard break that ends it; the last one ends with the text.
    if (!graphemes_[i].is_hard_break() && i + 1 < count()) continue;
    if (bidirectional) resolve_paragraph_direction(first, i + 1);
    first = i + 1;
    bidirectional = false;
  }
}

void Segmenter::resolve_paragraph_direction(std::size_t first, std::size_t end) {
  // A grapheme goes the way of its first character, so the others are left out.
  std::u16string units;
  // A code point takes at most two units, so the string never grows and the wipe at the end
  // reaches its only buffer.
  units.reserve(2 * (end - first));
  int open_brackets = 0;
  for (std::size_t i = first; i < end; ++i) {
    // A mark reads as the left-to-right letters that it is made of.
    const char32_t character =
        graphemes_[i].is_mark ? U'A' : characters_[graphemes_[i].first_character];
    append_utf16(units, for_bidi(character, open_brackets));
  }

  UErrorCode status = U_ZERO_ERROR;
  const icu::LocalUBiDiPointer bidi(ubidi_open());
  // Hard breaks are already spaces here, so ICU sees a single paragraph. Its level follows the
  // first strongly directed character, or is left to right if there is none.
  ubidi_setPara(bidi.getAlias(), units.data(), static_cast<std::int32_t>(units.size()),
                UBIDI_DEFAULT_LTR, nullptr, &status);
  const UBiDiLevel* levels = ubidi_getLevels(bidi.getAlias(), &status);
  // The status is tested before `levels` is read, so after a failure the graphemes keep level 0.
  for (std::size_t i = first, unit = 0; U_SUCCESS(status) && i < end; ++i) {
    graphemes_[i].level = levels[unit];
    graphemes_[i].paragraph_level = ubidi_getParaLevel(bidi.getAlias());
    // ICU gives a level per UTF-16 unit, so a surrogate pair takes two steps: after one at unit 1,
    // the next grapheme reads unit 3.
    unit += U16_IS_LEAD(units[unit]) ? 2 : 1;
  }
  base::wipe(units.data(), units.size() * sizeof(char16_t));
}

}  // namespace weft::text
