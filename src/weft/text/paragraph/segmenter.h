#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/text/break_iterator.h"
#include "weft/text/request.h"
#include "weft/text/shaped_text.h"

namespace weft::text {

/// One grapheme, with what Unicode says of it whatever the font.
struct Grapheme {
  std::uint32_t text_start = 0;
  /// Its characters run up to where the next grapheme's begin.
  std::uint32_t first_character = 0;
  /// An ISO 15924 tag. Spaces, digits and punctuation take the script of the text before them.
  std::uint32_t script = 0;
  Cluster::Kind kind = Cluster::Kind::Text;
  std::uint8_t level = 0;
  std::uint8_t paragraph_level = 0;
  bool may_break_before = false;
  bool is_tab = false;
  /// Its characters are a mark's, which reads left to right.
  bool is_mark = false;

  bool is_hard_break() const {
    return kind == Cluster::Kind::LineFeed || kind == Cluster::Kind::LineSeparator;
  }
};

/// The first stage of shaping: any bytes become graphemes with scripts, directions and line-break
/// opportunities. The results hold until the next text, whose buffers they become.
class Segmenter {
 public:
  /// No font shows this many marks on one letter, and shaping them costs quadratic time.
  static constexpr std::size_t kMaxGraphemeCharacters = 32;

  Segmenter() = default;
  ~Segmenter();

  /// With `marks`, each character that has a mark is a grapheme of its own, made of the mark.
  void segment(std::string_view text, const CharacterMarks* marks = nullptr);

  std::size_t count() const { return graphemes_.size() - 1; }
  /// Entry `count()` marks the end of the text.
  const Grapheme& operator[](std::size_t index) const { return graphemes_[index]; }
  /// The first grapheme that starts at or after the byte, or `count()`.
  std::size_t first_from(std::uint32_t byte) const;

  /// What is shaped: valid code points only, with a space for each tab and line break and a symbol
  /// for any other control character.
  std::u32string_view characters() const { return characters_; }
  std::u32string_view characters_of(std::size_t index) const {
    const std::uint32_t first = graphemes_[index].first_character;
    return {characters_.data() + first, graphemes_[index + 1].first_character - first};
  }

 private:
  void split_graphemes(std::string_view text, const CharacterMarks* marks);
  void append_grapheme(std::string_view text, std::uint32_t start);
  /// Splits off each character with a mark, as a grapheme of that mark.
  void append_marked(std::string_view text, std::uint32_t start, const CharacterMarks& marks);
  void find_line_breaks(std::string_view text);
  void resolve_scripts();
  void resolve_directions();
  void resolve_paragraph_direction(std::size_t first, std::size_t end);

  BreakIterator grapheme_breaks_{BreakIterator::Kind::Grapheme};
  BreakIterator line_breaks_{BreakIterator::Kind::Line};
  std::vector<Grapheme> graphemes_;
  std::u32string characters_;
};

}  // namespace weft::text
