#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace weft::clipboard::rtf {

/// The character formatting that HTML keeps.
struct Format {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;

  bool operator==(const Format&) const = default;
};

/// Writes paragraphs of formatted text and links as HTML, opening each element only once text
/// needs it, so that no element stays empty and each nests inside the one before.
class HtmlWriter {
 public:
  /// Stops writing once the HTML would pass `limit` bytes.
  explicit HtmlWriter(std::size_t limit) : limit_(limit) {}

  /// UTF-8 text, in which control characters other than the tab are dropped and invalid bytes
  /// replaced.
  void text(std::string_view text, Format format);
  void line_break();
  /// Ends a table cell: a tab, when more of its row's text follows.
  void cell_break();
  void paragraph_break();
  /// Until `end_link`, text is inside a link to `target`, as written in the source.
  void begin_link(std::string_view target);
  void end_link();

  /// Closes what is open; nothing once the limit was passed.
  std::optional<std::string> finish() &&;

 private:
  enum class Inline : std::uint8_t { Bold, Italic, Underline, Strike };

  void open_paragraph();
  void open_link();
  /// Opens and closes inline elements until those of `format` are open.
  void format_as(Format format);
  void close_inline();
  void write(std::string_view html);

  std::size_t limit_;
  std::string out_;
  bool overflowed_ = false;
  bool in_paragraph_ = false;
  /// Cells that ended since the row's last text.
  std::size_t cells_ended_ = 0;
  std::optional<std::string> link_target_;
  bool link_open_ = false;
  std::vector<Inline> open_;
};

}  // namespace weft::clipboard::rtf
