#pragma once

// One scanner for each family of languages. Each colours its range from left to right and reports
// nothing: whatever is left unclosed runs to the end.

#include "weft_kit/syntax/scan/cursor.h"

namespace weft_kit::syntax::scan {

void c_like(Scan in, Lang lang);
void python(Scan in);
void shell(Scan in);
void sql(Scan in);
void css(Scan in);
void markup(Scan in);
void yaml(Scan in);
void diff(Scan in);

/// At the "<" of a JSX element: colours it, or as much as there is before code resumes.
void jsx_element(Scan& in, Lang lang);

}  // namespace weft_kit::syntax::scan
