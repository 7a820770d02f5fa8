/*
 * Feeds arbitrary bytes to the HTML importer and fails when a promise about the result is broken.
 * The input is parsed as a document of its own, which is checked, then exported and parsed again.
 * The same bytes are then pasted into a small list, where the result must pass the same import
 * checks.
 */
#include <cstdint>

#include "base/fatal.h"
#include "base/utf8.h"
#include "weft/edit/html/html.h"
#include "weft/edit/text_edit.h"

namespace {

using namespace weft::edit;

void check_import(const Document& document) {
  base::require(base::utf8::is_valid(document.text.view()), "the import is not UTF-8");
  for (const MarkRange& entry : document.marks) {
    base::require(entry.mark.kind != MarkKind::Link || html::is_safe_href(entry.mark.text),
                  "the import holds an unsafe link");
  }
  // Normalising works in place, so a copy is taken; a document already in normal form must come
  // out equal.
  Document normalised = document;
  normalised.normalize({});
  base::require(normalised == document, "the import is not normalised");
}

// White space and control characters are left out, so a round trip may change spacing but not lose
// or reorder other characters.
std::string visible_characters(std::string_view text) {
  std::string visible;
  for (const base::utf8::Char c : base::utf8::Chars(text)) {
    if (!base::utf8::is_white_space(c.code) && !base::utf8::is_control(c.code)) {
      base::utf8::append(visible, c.code);
    }
  }
  return visible;
}

void check_round_trip(const Document& document) {
  const Document again =
      html::parse_html(html::serialize_html(document, {0, document.text.size()}));
  base::require(visible_characters(again.text.view()) == visible_characters(document.text.view()),
                "export and import changed the text");
}

void check_paste(std::string_view input, InputMode mode) {
  TextEdit edit = TextEdit::from_html("<ul><li><b>one</b><br>two</ul><p>three");
  edit.mode = mode;
  // The input's length picks the selection, so a failing input repeats exactly: 30 bytes give 2
  // and 0.
  edit.set_selection(input.size() % 14, input.size() % 5);
  const Document before = edit.document();
  edit.paste_html_with_pills(input, "");
  check_import(edit.document());
  // One undo must take back the whole paste.
  edit.undo();
  base::require(edit.document() == before, "undo did not take the paste back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Document document = html::parse_html(input);
  check_import(document);
  check_round_trip(document);
  check_paste(input, size % 2 == 0 ? InputMode::MultiLine : InputMode::SingleLine);
  return 0;
}
