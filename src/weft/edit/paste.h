#pragma once

#include "weft/edit/document/document.h"

// Putting one normalised document into another.
namespace weft::edit {

/// Whether it has text, and any mark or any block but a paragraph.
bool is_formatted(const Document& document);

/// The document as one line: spaces for line feeds, no control characters, and its marks on the
/// same characters.
Document flatten(const Document& document);

/// `target` with `pasted` in place of `range`, not yet normalised. The pasted text has only its own
/// marks; its first line joins the line it lands in, and gives that its block only when the line
/// has nothing of its own to keep.
Document insert_document(Document target, ByteRange range, const Document& pasted);

}  // namespace weft::edit
