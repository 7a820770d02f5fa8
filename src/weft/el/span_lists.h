#pragma once

#include <cstddef>
#include <vector>

#include "weft/core/span.h"

namespace weft::el {

/// A highlighted editor hands its input a new list of thousands of spans on every keystroke, and
/// the commit after drops the list of the keystroke before. The storage of such long lists is
/// kept here, per thread, for the next one to be filled in: the heap would hand it back to the
/// system and fault it in again each time.

/// An empty list with room for at least `count` spans; long ones get some room to grow.
std::vector<Span> take_span_list(std::size_t count);
/// Keeps the storage of a long list, which is left empty; a short one is left as it is.
void keep_span_list(std::vector<Span>& list);

}  // namespace weft::el
