// Cell values as the screen shows them; `quillet/ops/value_text.h` has them whole.
#pragma once

#include <span>

#include "quillet/state/types.h"

namespace quillet::views {

/// The start of a value on one line, with a mark for each line break and for each character that
/// draws nothing or reorders its neighbours. Its cost does not depend on the value's size.
std::string value_preview(const Value& value);

/// The first letter with a direction of its own is Hebrew, Arabic or another right-to-left
/// script, so that the text reads as a right-to-left paragraph.
bool reads_right_to_left(std::string_view text);

}  // namespace quillet::views
