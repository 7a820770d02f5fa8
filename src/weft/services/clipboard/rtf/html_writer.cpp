/*
 * Builds HTML in one string while tracking which paragraph, link and inline elements are open.
 * Breaks and link calls mostly change that state, and text opens whatever is still missing, in the
 * order paragraph, link, formatting. Closing runs the other way. Output goes through one bounded
 * write, whose overflow makes the final result nothing.
 */
#include "weft/services/clipboard/rtf/html_writer.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"

namespace weft::clipboard::rtf {
namespace {

// Indexed by Inline, in the same order as the flags from wanted.
constexpr std::array<std::string_view, 4> kOpenTags = {"<b>", "<i>", "<u>", "<s>"};
constexpr std::array<std::string_view, 4> kCloseTags = {"</b>", "</i>", "</u>", "</s>"};

std::array<bool, 4> wanted(Format format) {
  return {format.bold, format.italic, format.underline, format.strike};
}

void escape(std::string_view text, bool in_attribute, std::string& out) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += in_attribute ? "&quot;" : "\""; break;
      default: out += c;
    }
  }
}

}  // namespace

void HtmlWriter::text(std::string_view text, Format format) {
  std::string kept;
  for (const base::utf8::Char c : base::utf8::Chars(text)) {
    if (!c.is_valid()) {
      base::utf8::append(kept, base::utf8::replacement);
    } else if (c.code == '\t' || !base::utf8::is_control(c.code)) {
      kept += text.substr(c.offset, c.size);
    }
  }
  // Text that loses all its characters opens no element and leaves the pending cell tabs for later
  // text.
  if (kept.empty()) return;
  kept.insert(0, std::exchange(cells_ended_, 0), '\t');
  open_paragraph();
  open_link();
  format_as(format);
  std::string escaped;
  escape(kept, false, escaped);
  write(escaped);
}

void HtmlWriter::line_break() {
  cells_ended_ = 0;
  open_paragraph();
  write("<br>");
}

void HtmlWriter::cell_break() {
  // Bounded by the source, which spends a word on each.
  ++cells_ended_;
}

void HtmlWriter::paragraph_break() {
  cells_ended_ = 0;
  // A paragraph without content would collapse in a browser, so a line break gives it height.
  if (!in_paragraph_) write("<p><br>");
  close_inline();
  if (link_open_) write("</a>");
  // The target stays set, so text in the next paragraph opens the link again.
  link_open_ = false;
  write("</p>");
  in_paragraph_ = false;
}

void HtmlWriter::begin_link(std::string_view target) {
  end_link();
  link_target_ = base::utf8::repair(target);
}

void HtmlWriter::end_link() {
  close_inline();
  if (link_open_) write("</a>");
  link_open_ = false;
  link_target_.reset();
}

std::optional<std::string> HtmlWriter::finish() && {
  if (in_paragraph_) paragraph_break();
  if (overflowed_) return std::nullopt;
  return std::move(out_);
}

void HtmlWriter::open_paragraph() {
  if (in_paragraph_) return;
  write("<p>");
  in_paragraph_ = true;
}

void HtmlWriter::open_link() {
  if (!link_target_ || link_open_) return;
  // Formatting opened before the link closes first, so that it can open again inside and nest
  // properly.
  close_inline();
  std::string tag = "<a href=\"";
  escape(*link_target_, true, tag);
  write(tag += "\">");
  link_open_ = true;
}

void HtmlWriter::format_as(Format format) {
  const std::array<bool, 4> want = wanted(format);
  // Elements close in the reverse of their order, so from the first unwanted one on all go.
  const auto kept =
      std::ranges::find_if(
          open_, [&](Inline element) { return !want[static_cast<std::size_t>(element)]; }) -
      open_.begin();
  // With b, i and u open and only b and u wanted, kept is 1: u and i close, then the loop below
  // opens u again.
  while (std::ssize(open_) > kept) {
    write(kCloseTags[static_cast<std::size_t>(open_.back())]);
    open_.pop_back();
  }
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto element = static_cast<Inline>(i);
    if (!want[i] || std::ranges::find(open_, element) != open_.end()) continue;
    write(kOpenTags[i]);
    open_.push_back(element);
  }
}

void HtmlWriter::close_inline() {
  for (; !open_.empty(); open_.pop_back())
    write(kCloseTags[static_cast<std::size_t>(open_.back())]);
}

void HtmlWriter::write(std::string_view html) {
  // Once one piece doesn't fit, smaller later ones are refused too, so the output never has a gap
  // in the middle.
  if (overflowed_ || out_.size() + html.size() > limit_) {
    overflowed_ = true;
    return;
  }
  out_ += html;
}

}  // namespace weft::clipboard::rtf
