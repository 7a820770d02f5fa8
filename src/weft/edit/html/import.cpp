/*
 * Reads HTML in one pass, turning text and tags into calls on a `DocumentWriter`. A stack of open
 * elements remembers which marks each one added or set aside, so that its end can undo exactly
 * that. Counts per tag name and a stack of lists tell which block the current text belongs to.
 * Malformed input is skipped or kept as text, and each turn of the main loop consumes some of it.
 */
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "weft/edit/html/document_writer.h"
#include "weft/edit/html/html.h"
#include "weft/edit/html/tag.h"

namespace weft::edit::html {
namespace {

// Start tags beyond this depth are ignored, but their text is still read.
constexpr std::size_t max_open_elements = 512;

bool is_list(const Tag& tag) {
  return tag.name == "ul" || tag.name == "ol";
}

bool is_line(const Tag& tag) {
  return tag.name == "p" || tag.name == "div" || tag.name == "li" || tag.name == "blockquote" ||
         tag.name == "pre" || tag.is_heading();
}

bool hides_content(const Tag& tag) {
  // A void tag has no end tag, and looking for one would swallow the text after it.
  return !tag.is_void && (tag.name == "style" || tag.name == "script" || tag.name == "head");
}

/// A forgiving scanner, not a conforming parser: it knows no implied end tags, and whatever stands
/// between "<" and the next ">" is a tag.
class Importer {
 public:
  explicit Importer(std::string_view html) : rest_(html) {}

  Document run() && {
    while (!rest_.empty()) {
      if (!rest_.starts_with('<')) {
        read_text();
      } else if (rest_.starts_with("<!--")) {
        rest_.remove_prefix(4);
        skip_through("-->");
      } else if (rest_.starts_with("<!") || rest_.starts_with("<?")) {
        skip_through(">");
      } else {
        read_tag();
      }
    }
    return std::move(writer_).finish();
  }

 private:
  struct OpenElement {
    Tag tag;
    std::vector<Mark> added = {};
    std::vector<Mark> suspended = {};  ///< these come back when it ends
  };

  void skip_through(std::string_view end) {
    const std::size_t at = rest_.find(end);
    // Without the end marker, everything left is dropped.
    rest_ = at == rest_.npos ? "" : rest_.substr(at + end.size());
  }

  void skip_through_end_tag(std::string_view name) {
    do {
      skip_through("</");
    } while (!rest_.empty() && !base::ascii::starts_with_ignoring_case(rest_, name));
    skip_through(">");
  }

  void read_text() {
    // The text is cut at "<" before its references are decoded, so "&lt;" can't start a tag.
    const std::string_view run = rest_.substr(0, rest_.find('<'));
    rest_.remove_prefix(run.size());
    if (is_inside("pre")) {
      writer_.write_preformatted(decode_entities(run));
    } else {
      writer_.write_flowing(decode_entities(run), context_block());
    }
  }

  void read_tag() {
    const std::size_t end = rest_.find('>');
    // With no ">" left there can be no more tags, so the rest is kept as text, "<" included.
    if (end == rest_.npos) return writer_.write_literal(decode_entities(std::exchange(rest_, {})));
    Tag tag = Tag::parse(rest_.substr(1, end - 1));
    rest_.remove_prefix(end + 1);

    if (tag.name.empty()) return;
    if (tag.is_end) {
      close_through(tag.name);
    } else if (tag.name == "br") {
      is_inside("pre") ? writer_.write_preformatted("\n") : writer_.write_soft_break();
    } else if (hides_content(tag)) {
      skip_through_end_tag(tag.name);
    } else if (tag.is_void) {
      apply_marks(std::move(tag));
    } else if (open_.size() < max_open_elements) {
      // Counted before `begin_block`, so that the element's own line already sees it: an `li` gets
      // a list block. Both need the tag before it is moved away.
      ++open_counts_[tag.name];
      begin_block(tag);
      open_.push_back(apply_marks(std::move(tag)));
    }
  }

  void begin_block(const Tag& tag) {
    if (is_line(tag)) writer_.open_line(context_block());
    if (is_list(tag)) {
      lists_.push_back(tag.name == "ol" ? BlockKind::OrderedList : BlockKind::BulletList);
      // An item's own text is ended here so that the nested list starts a new line. An empty line
      // stays open for the first nested item; closing it would leave a blank one.
      if (writer_.line_has_content()) writer_.close_line();
    }
    if (tag.name == "pre") {
      // A line end straight after the tag only tidies the source.
      if (rest_.starts_with('\r')) rest_.remove_prefix(1);
      if (rest_.starts_with('\n')) rest_.remove_prefix(1);
    }
  }

  OpenElement apply_marks(Tag tag) {
    MarkChanges changes = mark_changes(tag);
    OpenElement element{std::move(tag)};
    const auto suspend = [&](MarkKind kind) {
      if (auto mark = writer_.deactivate(kind)) element.suspended.push_back(std::move(*mark));
    };
    for (MarkKind kind : changes.removed) suspend(kind);
    for (Mark& mark : changes.added) {
      // A mark equal to the active one is not noted as added, so the end of the inner element
      // leaves the outer one's mark running.
      if (const Mark* active = writer_.active(mark.kind); active && *active == mark) continue;
      // A different mark of the same kind is set aside, as the writer holds one per kind; a link
      // inside a link suspends the outer target until the inner ends.
      suspend(mark.kind);
      writer_.activate(mark);
      element.added.push_back(std::move(mark));
    }
    return element;
  }

  /// Closes the nearest open element of that name, and every one inside it.
  void close_through(const std::string& name) {
    // A stray end tag is ignored. This check also guarantees that the loop finds its element
    // before the stack runs empty.
    if (!is_inside(name)) return;
    for (bool closed = false; !closed; open_.pop_back()) {
      closed = open_.back().tag.name == name;
      close(open_.back());
    }
  }

  void close(OpenElement& element) {
    --open_counts_[element.tag.name];
    for (const Mark& mark : element.added) {
      const Mark* active = writer_.active(mark.kind);
      if (active && *active == mark) writer_.deactivate(mark.kind);
    }
    // The added marks have to end first, or they would still hold the kind and the suspended ones
    // would not come back.
    for (Mark& mark : element.suspended) {
      if (!writer_.active(mark.kind)) writer_.activate(std::move(mark));
    }
    if (is_list(element.tag)) lists_.pop_back();
    if (is_list(element.tag) || is_line(element.tag)) writer_.close_line();
  }

  bool is_inside(const std::string& name) const {
    const auto count = open_counts_.find(name);
    // Counts stay in the map at zero after an element closes, so being found is not enough.
    return count != open_counts_.end() && count->second > 0;
  }

  Block context_block() const {
    // Code wins over list items, and these over quotes. The level counts the lists around, less
    // one: an item in two lists gets level 1, up to `kMaxLevel`.
    if (is_inside("pre")) return {BlockKind::Code};
    if (is_inside("li") && !lists_.empty()) {
      const std::size_t level = std::min<std::size_t>(lists_.size() - 1, Block::kMaxLevel);
      return {lists_.back(), static_cast<std::uint8_t>(level)};
    }
    return {is_inside("blockquote") ? BlockKind::Quote : BlockKind::Paragraph};
  }

  std::string_view rest_;
  DocumentWriter writer_;
  std::vector<OpenElement> open_;
  std::unordered_map<std::string, int> open_counts_;
  std::vector<BlockKind> lists_;
};

}  // namespace

Document parse_html(std::string_view html) {
  // The importer keeps only a view of this string, so it must outlive the run.
  const std::string valid = base::utf8::repair(html);
  return Importer(valid).run();
}

}  // namespace weft::edit::html
