#include "weft/runtime/host/host_outbox.h"

#include <utility>

#include "weft/edit/text_edit.h"

namespace weft::runtime {

std::optional<CopiedPills> CopiedPills::of(const clipboard::ClipboardContent& content) {
  if (!content.html || !content.html->view().contains("<span data-pill=")) return std::nullopt;
  CopiedPills copied{content.text, {}};
  for (edit::Pill& pill : edit::TextEdit::from_html(content.html->view()).pills()) {
    copied.pills.push_back({pill.range.start, pill.range.end, std::move(pill.label)});
  }
  if (copied.pills.empty()) return std::nullopt;
  return copied;
}

void HostOutbox::open_urls(std::vector<open_url::Link>& links) {
  for (open_url::Link& link : std::exchange(links, {})) {
    if (link_opener) {
      link_opener(link);
    } else {
      recorded_links.push_back(std::move(link.url));
    }
  }
}

}  // namespace weft::runtime
