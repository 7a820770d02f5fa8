#include "weft/services/clipboard/sanitize.h"

#include "base/wiping_string.h"

namespace weft::clipboard {

ClipboardContent untrusted(ClipboardContent content) {
  if (content.html) {
    std::string sanitized = html::sanitize_html(content.html->view());
    content.html = base::WipingString(sanitized);
    base::wipe(sanitized);
  }
  return content;
}

}  // namespace weft::clipboard
