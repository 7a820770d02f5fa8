#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/edit/document/document.h"

namespace weft::edit::html {

/// Builds a document from a stream of text, breaks and changes of formatting, the way a browser
/// would flow them: white space collapses, and breaks at the edges of blocks vanish.
class DocumentWriter {
 public:
  /// The mark of that kind that text written now would get. There is at most one.
  const Mark* active(MarkKind kind) const;
  /// Starts a mark of a kind that isn't active.
  void activate(Mark mark);
  /// Ends the mark of that kind, and returns it.
  std::optional<Mark> deactivate(MarkKind kind);

  /// Starts a line of that block, unless the current one was only just opened.
  void open_line(Block block);
  /// Makes whatever follows start a new line.
  void close_line() { line_open_ = false; }
  bool line_has_content() const { return line_has_content_; }

  /// `block` is what a line gets if the text has to start one.
  void write_flowing(std::string_view text, Block block);
  /// A break within the block, which counts only if more text follows there.
  void write_soft_break();
  /// Keeps white space, and starts a code line at each line end.
  void write_preformatted(std::string_view text);
  /// Appends the text as it is.
  void write_literal(std::string_view text) { text_ += text; }

  Document finish() &&;

 private:
  struct Run {
    Mark mark;
    std::size_t start;
  };

  void end_run(const Run& run);
  void add_line(Block block);
  void ensure_open_line(Block block);
  void flush_soft_break();

  std::string text_;
  std::vector<MarkRange> marks_;
  std::vector<Block> blocks_{Block{}};
  std::vector<std::size_t> soft_breaks_;
  std::vector<Run> runs_;

  bool started_ = false;
  bool line_open_ = false;
  bool line_has_content_ = false;
  bool soft_break_waits_ = false;
};

}  // namespace weft::edit::html
