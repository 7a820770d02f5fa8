#pragma once

#include "weft/events/clipboard.h"
#include "weft/services/clipboard/html/sanitize.h"

namespace weft::clipboard {

using html::kMaxMarkupBytes;

/// Content from outside the process, made fit for a handler to see.
ClipboardContent untrusted(ClipboardContent content);

}  // namespace weft::clipboard
