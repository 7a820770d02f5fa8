/*
 * Collects text, one block per line, and marks as they arrive, and hands them over as a document
 * at the end. Four flags decide when a line really starts: closing a line or asking for a soft
 * break only leaves a note, and the next text or opened line acts on it. That way nested or empty
 * blocks and trailing breaks add no blank lines.
 */
#include "weft/edit/html/document_writer.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"

namespace weft::edit::html {
namespace {

constexpr Block code_block{BlockKind::Code};

bool collapses(char32_t code) {
  return code != 0xA0 && base::utf8::is_white_space(code);
}

bool only_collapses(std::string_view text) {
  for (const base::utf8::Char c : base::utf8::Chars(text)) {
    if (!collapses(c.code)) return false;
  }
  return true;
}

}  // namespace

const Mark* DocumentWriter::active(MarkKind kind) const {
  const auto run = std::ranges::find(runs_, kind, [](const Run& each) { return each.mark.kind; });
  return run == runs_.end() ? nullptr : &run->mark;
}

void DocumentWriter::activate(Mark mark) {
  // The kind must not be active yet: lookups stop at the first run of a kind and would miss a
  // second.
  runs_.push_back({std::move(mark), text_.size()});
}

std::optional<Mark> DocumentWriter::deactivate(MarkKind kind) {
  const auto run = std::ranges::find(runs_, kind, [](const Run& each) { return each.mark.kind; });
  if (run == runs_.end()) return std::nullopt;
  end_run(*run);
  Mark mark = std::move(run->mark);
  runs_.erase(run);
  return mark;
}

void DocumentWriter::open_line(Block block) {
  // A line just opened and still empty is reused with the new block, so a `p` directly inside a
  // `div` gives one line, not two.
  if (started_ && (!line_open_ || line_has_content_)) add_line(block);
  blocks_.back() = block;
  started_ = true;
  line_open_ = true;
}

void DocumentWriter::write_flowing(std::string_view text, Block block) {
  if (!only_collapses(text)) {
    // The line is settled before the break: if the old line was closed, starting a new one cancels
    // its waiting break, and flushing first would add a blank line.
    ensure_open_line(block);
    flush_soft_break();
  } else if (!line_open_ || soft_break_waits_) {
    return;
  }
  for (const base::utf8::Char c : base::utf8::Chars(text)) {
    if (collapses(c.code)) {
      // Runs of white space become one space, and none at the start of a line: "a  \n b" gives "a
      // b".
      if (!text_.empty() && !text_.ends_with(' ') && !text_.ends_with('\n')) text_ += ' ';
    } else if (!base::utf8::is_control(c.code)) {
      text_ += text.substr(c.offset, c.size);
      line_has_content_ = true;
    }
  }
}

void DocumentWriter::write_soft_break() {
  // Two breaks in a row thus keep one empty line between them, while the last still waits for
  // text.
  flush_soft_break();
  started_ = true;
  line_open_ = true;
  line_has_content_ = true;
  soft_break_waits_ = true;
}

void DocumentWriter::write_preformatted(std::string_view text) {
  for (const base::utf8::Char c : base::utf8::Chars(text)) {
    if (text.substr(c.offset).starts_with("\r\n")) continue;
    if (c.code == '\n' || c.code == '\r') {
      add_line(code_block);
    } else if (c.code == '\t' || !base::utf8::is_control(c.code)) {
      ensure_open_line(code_block);
      text_ += text.substr(c.offset, c.size);
      line_has_content_ = true;
    }
  }
}

Document DocumentWriter::finish() && {
  for (const Run& run : runs_) end_run(run);
  // The line end before a closing `pre` is no line of its own.
  if (blocks_.size() > 1 && blocks_.back() == code_block && text_.ends_with('\n')) text_.pop_back();

  Document document{base::WipingString(text_), std::move(marks_), std::move(blocks_),
                    std::move(soft_breaks_)};
  document.normalize({});
  return document;
}

void DocumentWriter::end_run(const Run& run) {
  if (run.start < text_.size()) marks_.push_back({run.mark, {run.start, text_.size()}});
}

void DocumentWriter::add_line(Block block) {
  // No mark spans a line end: one active over "ab\ncd" is stored as 0 to 2 and 3 to 5.
  for (Run& run : runs_) {
    end_run(run);
    run.start = text_.size() + 1;
  }
  text_ += '\n';
  blocks_.push_back(block);
  line_open_ = true;
  line_has_content_ = false;
  soft_break_waits_ = false;
}

void DocumentWriter::ensure_open_line(Block block) {
  if (line_open_) return;
  // Text takes over the line of a block that ended empty.
  line_open_ = !line_has_content_;
  open_line(block);
}

void DocumentWriter::flush_soft_break() {
  if (!soft_break_waits_) return;
  // The size before adding is the index of the line about to start, which is how soft breaks are
  // recorded.
  soft_breaks_.push_back(blocks_.size());
  add_line(blocks_.back());
}

}  // namespace weft::edit::html
