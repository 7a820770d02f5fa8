#pragma once

// Looking ahead for where embedded code ends, and for whether a "<" begins JSX.

#include "weft_kit/syntax/scan/cursor.h"

namespace weft_kit::syntax::scan {

/// What else may hide a bracket, besides strings and comments.
enum class Dialect : std::uint8_t { Plain, Jsx, Shell };

/// From a "{" or a "(" to the bracket that closes it, or to the end.
Cursor matching(Cursor in, Dialect dialect);

/// At a "<" where a value may begin: whether it opens an element and not type parameters.
bool opens_element(const Cursor& in);
/// At a "<" among an element's children.
bool opens_tag(const Cursor& in);
/// At a line break inside an element: whether code follows, so that the element was never closed.
bool code_resumes(Cursor in);

}  // namespace weft_kit::syntax::scan
