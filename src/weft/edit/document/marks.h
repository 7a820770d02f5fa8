#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "weft/edit/document/model.h"

// Range arithmetic on lists of marks.
namespace weft::edit {

/// Takes `hole` out of every mark of that kind; a pill that it touches goes whole.
void cut_marks(std::vector<MarkRange>& marks, MarkKind kind, ByteRange hole);

/// The marks as they lie once `range` has been replaced by `inserted` bytes, which none covers.
std::vector<MarkRange> marks_around_splice(std::span<const MarkRange> marks, ByteRange range,
                                           std::size_t inserted);

/// Clamps marks to the text and cuts `excluded` (sorted, disjoint) out of them. Equal marks that
/// touch merge, a later link wins over an earlier one, and pills hold no line feed and never
/// overlap. The result is sorted by start, end and kind.
std::vector<MarkRange> normalize_marks(std::span<const MarkRange> marks, std::string_view text,
                                       KindSet<MarkKind> allowed,
                                       std::span<const ByteRange> excluded);

}  // namespace weft::edit
