/*
 * Colours the lines of a diff whole, judged by their first bytes; those that match nothing stay
 * plain.
 */
#include <optional>

#include "weft_kit/syntax/scan/scanners.h"

namespace weft_kit::syntax::scan {
namespace {

std::optional<Syntax> kind_of(std::string_view line) {
  // Headers are tried before the single signs, or "--- " would count as a deleted line.
  for (std::string_view header : {"@@", "diff ", "index ", "--- ", "+++ ", "\\"}) {
    if (line.starts_with(header)) return Syntax::Comment;
  }
  if (line.starts_with('+')) return Syntax::Inserted;
  if (line.starts_with('-')) return Syntax::Deleted;
  return std::nullopt;
}

}  // namespace

void diff(Scan in) {
  while (in.more()) {
    std::string_view line = in.look().skip_line().since(in.position());
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (const auto kind = kind_of(line)) in.take(in.ahead(line.size()), *kind);
    in.skip_past("\n");
  }
}

}  // namespace weft_kit::syntax::scan
