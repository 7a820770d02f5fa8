#include "weft/edit/sanitize.h"

#include <string>

#include "base/utf8.h"

namespace weft::edit {
namespace {

bool takes_line_breaks(bool secure, InputMode mode) {
  return secure ? mode == InputMode::MultiLine : mode != InputMode::SingleLine;
}

bool is_tab_or_line_end(char32_t code) {
  return code == '\t' || code == '\n' || code == '\r';
}

}  // namespace

bool is_inline_character(char32_t code) {
  return !base::utf8::is_control(code) && code != 0x2028 && code != 0x2029;
}

base::WipingString sanitize(bool secure, InputMode mode, std::string_view text) {
  const bool multi_line = takes_line_breaks(secure, mode);
  std::string kept;
  kept.reserve(text.size());  // so that it never moves, and one wipe is enough

  // A line of plain text takes a line break or a tab as a space, as words on two lines read.
  const bool spaces = !secure && mode == InputMode::SingleLine;
  for (const base::utf8::Char c : base::utf8::Chars(text)) {
    const bool passes =
        is_inline_character(c.code) || (multi_line && (!secure || is_tab_or_line_end(c.code)));
    if (text.substr(c.offset).starts_with("\r\n")) continue;
    if (!passes && spaces && (is_tab_or_line_end(c.code) || c.code == 0x2028 || c.code == 0x2029)) {
      if (!kept.empty() && !kept.ends_with(' ')) kept += ' ';
      continue;
    }
    if (!passes) continue;
    kept += secure && c.code == '\r' ? "\n" : text.substr(c.offset, c.size);
  }
  base::WipingString clean(kept);
  base::wipe(kept);
  return clean;
}

bool has_typable_character(bool secure, InputMode mode, std::string_view text) {
  for (const base::utf8::Char c : base::utf8::Chars(text)) {
    if (!base::utf8::is_control(c.code)) return true;
    if (is_tab_or_line_end(c.code) && takes_line_breaks(secure, mode)) return true;
  }
  return false;
}

}  // namespace weft::edit
