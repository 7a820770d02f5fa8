#pragma once

// One scanner for each family of languages. Each colours its range from left to right and reports
// nothing: whatever is left unclosed runs to the end.

#include <cstddef>
#include <span>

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

/// An earlier scan of a text that ends as this one does.
struct Earlier {
  /// All that scan found, before any were dropped for splitting a character.
  std::span<const Token> tokens;
  /// From here to the end, this text's bytes are the earlier one's, `shift` bytes later.
  std::size_t same_from = 0;
  std::ptrdiff_t shift = 0;

  /// Whether the earlier scan passed the line feed at `at` between tokens, so that scanning on
  /// from there would give its tokens again.
  bool was_between_tokens(std::size_t at) const;
};

/// Scans SQL as `sql` does, up to the first line feed where it falls back into step with an
/// earlier scan, and returns where it stopped.
std::size_t sql_until(Scan in, const Earlier& earlier);

/// At the "<" of a JSX element: colours it, or as much as there is before code resumes.
void jsx_element(Scan& in, Lang lang);

}  // namespace weft_kit::syntax::scan
