/*
 * Turns the text of a CSS shadow list into shadow layers. box_shadows cuts the list with
 * split_layers, has read_layer take each piece apart word by word, and passes the colour of each
 * visible layer through the caller's map_color. Pieces and words are views into the caller's text,
 * so that text must outlive what split_layers returns.
 */
#include "weft_kit/tokens/css.h"

#include <optional>

#include "base/number.h"
#include "base/utf8.h"

namespace weft_kit::css {
namespace {

/// Takes the first word off a text that begins with one.
std::string_view take_word(std::string_view& text) {
  std::size_t length = 0;
  for (base::utf8::Char character : base::utf8::Chars(text)) {
    if (base::utf8::is_white_space(character.code)) break;
    length = character.end();
  }
  const std::string_view word = text.substr(0, length);
  text = base::utf8::trim_start(text.substr(length));
  return word;
}

// Lengths go by position: "0 1px 2px #000" sets x 0, y 1 and blur 2, and leaves spread at its
// default. Words that are neither "inset", a # colour nor a number are skipped, as is a fifth
// number.
weft::el::Shadow read_layer(std::string_view text) {
  weft::el::Shadow layer;
  float* const lengths[] = {&layer.x, &layer.y, &layer.blur, &layer.spread};
  std::size_t read = 0;
  while (!text.empty()) {
    std::string_view word = take_word(text);
    if (word == "inset") {
      layer.inset = true;
    } else if (word.starts_with('#')) {
      layer.color = weft::color::hex(word).value_or(weft::color::kTransparent);
    } else {
      while (word.ends_with("px")) word.remove_suffix(2);
      const auto length = base::parse_number<float>(word);
      if (length && read < std::size(lengths)) *lengths[read++] = *length;
    }
  }
  return layer;
}

}  // namespace

std::vector<std::string_view> split_layers(std::string_view text) {
  std::vector<std::string_view> layers;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '(') ++depth;
    if (text[at] == ')') --depth;
    // A comma counts only at depth 0, so those inside "rgba(0,0,0,1)" do not split.
    if (text[at] != ',' || depth != 0) continue;
    layers.push_back(base::utf8::trim(text.substr(start, at - start)));
    start = at + 1;
  }
  layers.push_back(base::utf8::trim(text.substr(start)));
  return layers;
}

std::vector<weft::el::Shadow> box_shadows(
    std::string_view text, const std::function<weft::Color(weft::Color)>& map_color) {
  std::vector<weft::el::Shadow> layers;
  for (std::string_view piece : split_layers(text)) {
    weft::el::Shadow layer = read_layer(piece);
    // Invisible layers go before the mapping, so map_color never sees them.
    if (layer.color.a <= 0) continue;
    layer.color = map_color(layer.color);
    layers.push_back(layer);
  }
  return layers;
}

}  // namespace weft_kit::css
