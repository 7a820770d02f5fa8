/*
 * Translates between clipboard content and the platform's flavours. A write builds its whole
 * flavour list before the hop to the main thread, and a read takes only raw bytes there and
 * decodes them after the hop, which keeps conversion and repair off that thread. The closures
 * passed to `call` fill locals of the caller by reference; the values these start with are the
 * failure result if a closure does not run.
 */
#include "weft/services/clipboard/desktop_backend.h"

#include <algorithm>
#include <ranges>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "weft/platform/clipboard.h"
#include "weft/platform/main_queue.h"
#include "weft/services/clipboard/rtf/to_html.h"
#include "weft/services/clipboard/sanitize.h"
#include "weft/services/urls.h"

namespace weft::clipboard {
namespace {

using base::WipingString;
using platform::Flavour;
namespace mime = platform::mime;

/// Readers take HTML that names no encoding for Latin-1.
WipingString with_charset(WipingString html) {
  constexpr std::size_t kSearchedBytes = 1024;
  const auto found =
      std::ranges::search(html.view().substr(0, kSearchedBytes), std::string_view("charset"), {},
                          [](char c) { return base::ascii::to_lower(c); });
  // Any "charset" within the searched bytes, in whatever case, counts as naming an encoding, even
  // in plain text; only without one is the tag put in front.
  if (found.empty()) html.insert(0, R"(<meta charset="utf-8">)");
  return html;
}

std::vector<Flavour> flavours_of(const ClipboardWrite& write) {
  const ClipboardContent& content = write.content;
  // A secret leaves its other forms behind: just its text goes out, beside the hint.
  if (write.is_secret()) {
    return {{mime::text, content.text}, {mime::password_hint, WipingString("secret")}};
  }

  std::vector<Flavour> flavours;
  if (content.html) flavours.push_back({mime::html, with_charset(*content.html)});
  if (content.rtf) flavours.push_back({mime::rtf, *content.rtf});
  if (content.image) {
    const std::vector<std::uint8_t>& png = *content.image->png;
    flavours.push_back(
        {mime::png, WipingString({reinterpret_cast<const char*>(png.data()), png.size()})});
  }
  if (!content.files.empty()) {
    std::string list;
    // Each entry is closed by CRLF, the last one too, as the URI list format has it.
    for (const std::string& path : content.files) list += open_url::file_url(path) + "\r\n";
    flavours.push_back({mime::uri_list, WipingString(list)});
  }
  // Empty text is left out beside other forms, but content with nothing in it still yields one
  // empty text flavour, so the list is never empty.
  if (flavours.empty() || !content.text.empty()) flavours.push_back({mime::text, content.text});
  return flavours;
}

struct RawContent {
  std::optional<WipingString> text, html, rtf, png, uri_list;
};

RawContent read_raw(platform::Clipboard& clipboard, PasteForms forms) {
  // Text is read for every request; each wider form adds flavours to the narrower one's, and the
  // early returns spare fetching what was not asked for.
  RawContent raw{.text = clipboard.read(mime::text)};
  if (forms == PasteForms::Plain) return raw;
  raw.html = clipboard.read(mime::html);
  raw.rtf = clipboard.read(mime::rtf);
  if (forms == PasteForms::Rich) return raw;
  raw.png = clipboard.read(mime::png);
  raw.uri_list = clipboard.read(mime::uri_list);
  return raw;
}

WipingString repaired(WipingString bytes) {
  if (base::utf8::is_valid(bytes.view())) return bytes;
  // The repaired copy is an ordinary string, which does not clear its memory when destroyed, so it
  // is wiped by hand.
  std::string text = base::utf8::repair(bytes.view());
  bytes = WipingString(text);
  base::wipe(text);
  return bytes;
}

std::optional<WipingString> markup_of(std::optional<WipingString> bytes) {
  // Markup over the limit is dropped whole instead of being cut, which could end it in the middle
  // of a tag.
  if (!bytes || bytes->empty() || bytes->size() > kMaxMarkupBytes) return std::nullopt;
  return repaired(std::move(*bytes));
}

/// HTML for programs that offer rich text only as RTF; the core sanitises it as it would theirs.
std::optional<WipingString> html_of_rtf(const std::optional<WipingString>& rtf) {
  if (!rtf) return std::nullopt;
  std::optional<std::string> html = rtf::to_html(rtf->view());
  if (!html || html->empty()) return std::nullopt;
  WipingString converted(*html);
  base::wipe(*html);
  return converted;
}

std::vector<std::string> files_of(std::string_view uri_list) {
  std::vector<std::string> files;
  for (const auto line : std::views::split(uri_list, '\n')) {
    // Splitting at the line feed leaves the carriage return to `trim`. Lines that yield no file
    // path are skipped.
    auto path = open_url::file_path(base::utf8::trim({line.begin(), line.end()}));
    if (path) files.push_back(std::move(*path));
  }
  return files;
}

std::optional<ClipboardContent> decode(RawContent raw) {
  ClipboardContent content;
  if (raw.text) content.text = repaired(std::move(*raw.text));
  content.html = markup_of(std::move(raw.html));
  // This must come before the next line, which moves the RTF away. HTML that was empty or too
  // large falls back to the RTF as well.
  if (!content.html) content.html = html_of_rtf(raw.rtf);
  content.rtf = markup_of(std::move(raw.rtf));
  // The size is tested before the bytes are copied and handed on as an image.
  if (raw.png && raw.png->size() <= kMaxImageBytes) {
    content.image = ClipboardImage::from_png({raw.png->view().begin(), raw.png->view().end()});
  }
  if (raw.uri_list) content.files = files_of(raw.uri_list->view());

  // An owner that does not answer in time yields an empty text, too.
  const bool any = !content.text.empty() || content.html || content.rtf || content.image ||
                   !content.files.empty();
  return any ? std::optional(std::move(content)) : std::nullopt;
}

}  // namespace

std::optional<ChangeCount> DesktopBackend::change_count() {
  std::optional<ChangeCount> count;
  main_->call([&] { count = clipboard_.change_count(); });
  return count;
}

std::expected<ChangeCount, std::string> DesktopBackend::write(const ClipboardWrite& write) {
  std::vector<Flavour> flavours = flavours_of(write);
  std::optional<ChangeCount> count;
  const bool reached = main_->call([&] {
    // The count is taken in the same hop as the write, so no other work on the main thread can
    // write in between.
    if (clipboard_.write(std::move(flavours))) count = clipboard_.change_count();
  });
  if (count) return *count;
  // `reached` only picks the message: false means that the closure did not run.
  return std::unexpected(reached ? "the clipboard refused the content" : "no clipboard");
}

bool DesktopBackend::clear(ChangeCount expected) {
  bool cleared = false;
  // Comparing and clearing share one hop, so nothing else on the main thread gets between them; on
  // a different count the `&&` leaves the clipboard alone.
  main_->call([&] { cleared = clipboard_.change_count() == expected && clipboard_.clear(); });
  return cleared;
}

std::optional<ClipboardContent> DesktopBackend::read(PasteForms forms) {
  RawContent raw;
  // If the closure does not run, `raw` stays empty and `decode` answers nothing.
  main_->call([&] { raw = read_raw(clipboard_, forms); });
  return decode(std::move(raw));
}

}  // namespace weft::clipboard
