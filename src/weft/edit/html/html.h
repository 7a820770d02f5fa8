#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "weft/edit/document/document.h"

namespace weft::edit::html {

/// Reads a fragment as other programs put it on the clipboard. It never fails: it keeps the
/// formatting that a document can hold and the text of the rest. The result is normalised, valid
/// UTF-8, and links only to safe targets.
Document parse_html(std::string_view html);

/// A range of a normalised document, in the subset that `parse_html` reads back.
std::string serialize_html(const Document& document, ByteRange range);

/// Appends the text with `&`, `<`, `>` and `"` as character references.
void escape_html(std::string_view text, std::string& out);
/// Replaces the character references it knows, once, and leaves the others as written.
std::string decode_entities(std::string_view text);
/// The decoded value of an attribute, given what follows the name in a start tag.
std::optional<std::string> extract_attr(std::string_view attributes, std::string_view name);
/// Whether a link's target is relative, or has the scheme http, https, mailto or tel.
bool is_safe_href(std::string_view target);

}  // namespace weft::edit::html
