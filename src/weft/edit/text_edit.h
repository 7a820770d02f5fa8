#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/wiping_string.h"
#include "weft/core/ime.h"
#include "weft/core/keys.h"
#include "weft/core/span.h"
#include "weft/core/text_revision.h"
#include "weft/edit/document/document.h"
#include "weft/edit/history.h"

namespace weft::edit {

/// The visual lines of an input's displayed text, as far as keys need them.
class LineGeometry {
 public:
  /// The index one line up or down at the same x; nothing when going down from the last line.
  virtual std::optional<std::size_t> move_line(std::size_t index, bool down) const = 0;
  /// The start or end of the visual line that holds `index`, before any line feed.
  virtual std::size_t line_edge(std::size_t index, bool forward) const = 0;

 protected:
  ~LineGeometry() = default;
};

/// What a key asks of the runtime. The model touches no clipboard, focus or handler itself.
struct KeyOutcome {
  std::optional<std::string> copy = {};  ///< never empty
  bool submit = false;
  bool blur = false;

  bool operator==(const KeyOutcome&) const = default;
};

/// A composition in progress. It is shown in place of the selection, and is no part of the text.
struct Preedit {
  base::WipingString text;
  std::optional<Ime::Cursor> cursor;
};

/// The text an input shows. Where that is the model's own text, it is shared rather than copied,
/// and stays valid after the model changes.
struct DisplayText {
  /// Bullets, or the text with a composition in it; empty where `shared` holds the text.
  base::WipingString own;
  std::optional<ByteRange> preedit = {};
  std::shared_ptr<const Document> shared = {};
  /// Of the shared text.
  TextRevision revision = {};

  std::string_view text() const { return shared ? shared->text.view() : own.view(); }
};

/// A model's formatting in the text system's terms, over the displayed text.
struct RichDisplay {
  std::vector<Span> spans;
  std::vector<StrikeRange> strikes;
  std::vector<Link> links;
  std::vector<Block> blocks;  ///< one per displayed line
};

/// The value behind every text input. Copies are cheap: they share content and history until one
/// of them changes. An operation that doesn't apply does nothing. Main thread only.
///
/// The selection always lies on character boundaries and outside pills, and the content is always
/// normalised. Secure text has no formatting, no history and no composition.
class TextEdit {
 public:
  TextEdit() : TextEdit(std::string_view()) {}
  /// Plain text, with the caret at its end.
  explicit TextEdit(std::string_view text);
  /// Rich text, with the caret at its end.
  static TextEdit from_parts(Document document);
  static TextEdit from_html(std::string_view html);

  // Copied even where it could be moved, so that no model is ever left without content.
  TextEdit(const TextEdit&) = default;
  TextEdit& operator=(const TextEdit&) = default;

  /// Set by the application to ask for the focus, and kept true to the focus by the runtime.
  bool focused = false;
  /// Secure text is shown in the clear.
  bool revealed = false;
  /// Formatting chords and rich paste take effect.
  bool rich = false;
  /// There was an edit since the text was last set as a whole.
  bool edited = false;
  InputMode mode = InputMode::Plain;

  // Content. Views and references are valid until the model changes.

  std::string_view text() const { return document_->text.view(); }
  const Document& document() const { return *document_; }
  /// Names the text, and says how it was made from the one before where one typed change did.
  const TextRevision& revision() const { return revision_; }
  const Allowed& allowed() const { return allowed_; }
  /// Also strips the formatting that is no longer allowed.
  void set_allowed(const Allowed& allowed);
  /// Starts over with this text: the caret at its end, no formatting, a fresh history.
  void replace_text(std::string_view text);
  void clear() { replace_text({}); }
  /// The central edit. The range grows to take whole pills, and the text takes the marks of its
  /// place. With `coalesce` it may share an undo step with the edits before and after it.
  void replace(ByteRange range, std::string_view text, bool coalesce = false);
  void insert(std::string_view text) { replace(range(), text); }

  // Selection

  std::size_t anchor() const { return selection_.anchor; }
  std::size_t caret() const { return selection_.caret; }
  ByteRange range() const { return selection_.range(); }
  std::string_view selected() const { return range().of(text()); }
  /// Takes any offsets, and drops the pending marks.
  void set_selection(std::size_t anchor, std::size_t caret);
  void set_caret(std::size_t offset) { set_selection(offset, offset); }
  /// Moves the caret, and the anchor too unless `extend`; a pill is crossed in the direction of
  /// travel.
  void move_caret(std::size_t offset, bool extend);

  // Secure text

  bool is_secure() const { return secure_; }
  bool is_masked() const { return secure_ && !revealed; }
  /// Twelve bullets stand for the secret whatever its length, and the first edit replaces it whole.
  bool has_fixed_mask() const { return is_masked() && mode == InputMode::MultiLine; }
  /// Turning it on forgets the history, the formatting and any composition.
  void set_secure(bool secure);
  /// A copy in secure mode: `TextEdit().secure()`.
  [[nodiscard]] TextEdit secure() const;
  /// Replaces a secret by its mask, for copies that are kept only to be shown.
  void conceal();

  // Input

  /// `lines` is null while the input has not been laid out.
  KeyOutcome key(const KeyEvent& event, const LineGeometry* lines = nullptr);
  /// The mark that the event would toggle.
  std::optional<Mark> format_chord(const KeyEvent& event) const;
  void ime(const Ime& event);
  const std::optional<Preedit>& preedit() const { return preedit_; }
  void clear_preedit() { preedit_.reset(); }
  void paste(std::string_view text);
  /// Keeps what formatting the input allows, and falls back to `plain`, which may be empty.
  void paste_html(std::string_view html, std::string_view plain);
  void paste_html_with_pills(std::string_view html, std::string_view plain);
  /// Empty when nothing is selected or the text is secure.
  std::string selected_html() const;

  // History

  /// While composing, these only cancel the composition.
  void undo();
  void redo();
  /// Makes the next change a step of its own.
  void break_history_group();
  /// Identifies the model across the copies that views make of it, until an edit parts them.
  std::weak_ptr<const History> weak_history() const { return history_; }
  bool matches_history(const std::weak_ptr<const History>& history) const;
  bool shares_history(const TextEdit& other) const { return history_ == other.history_; }

  // Marks. With a collapsed selection they stay pending for the next text typed there.

  /// The marks that cover the selection, or that typed text would get.
  std::vector<Mark> active_marks() const;
  /// A link with an empty target removes any link.
  void toggle_mark(const Mark& mark);
  void set_mark(const Mark& mark);
  void remove_mark(MarkKind kind);
  void clear_pending() { pending_.reset(); }
  std::vector<Pill> pills() const;

  // Blocks

  /// The block of the first selected line.
  Block active_block() const { return document_->block_at(range().start); }
  bool selection_in_list() const;
  void set_block(Block block);
  /// Both return whether a list line is selected.
  bool indent_list() { return shift_list_levels(1); }
  bool outdent_list() { return shift_list_levels(-1); }
  /// Replaces the selection by a line feed; see `Insertion` for `block`.
  void insert_newline(std::optional<Block> block, bool soft);
  /// Whether the caret ends a text whose last line is a quote or code.
  bool at_end_of_trailing_block() const;
  /// Adds an empty paragraph at the end, and moves there.
  void leave_trailing_block();

  // Display: bullets for masked text, and the composition in place of the selection.

  DisplayText display() const;
  /// These three map across the mask only, not across a composition.
  std::size_t display_index(std::size_t offset) const;
  std::size_t model_index(std::size_t display_offset) const;
  ByteRange display_selection_range(ByteRange range) const;
  /// The displayed pieces of a range: none when masked, two around a composition.
  DisplayPieces map_range_to_display(ByteRange range) const;
  RichDisplay rich_display_specs(float base_weight, const RichStyle& style) const;
  /// The pills that are displayed whole, over the displayed text.
  std::vector<Pill> display_pills() const;

 private:
  /// The document before the current one, which the next insertion writes over instead of
  /// copying the current one whole, once nothing else holds it; with the change that made the
  /// current one from it. Copies of the model don't take it, since they couldn't write it.
  class Spare {
   public:
    Spare() = default;
    Spare(const Spare&) {}  // NOLINT(bugprone-copy-constructor-init)
    Spare& operator=(const Spare&) {
      reset();
      return *this;
    }
    ~Spare() = default;

    void keep(std::shared_ptr<Document> document, const std::shared_ptr<const Document>& made,
              TextChange change);
    /// A copy of `current`, made from the spare when `current` is what the spare made.
    Document copy_of(const std::shared_ptr<const Document>& current);
    void reset() {
      document_.reset();
      made_.reset();
    }

   private:
    std::shared_ptr<Document> document_;
    std::weak_ptr<const Document> made_;
    TextChange change_;
  };

  /// Makes `next` the content, as one recorded change. `known` says where a splice changed the
  /// text, which leaves a block per line.
  void commit(Document next, Selection selection, bool coalesce = false,
              std::optional<TextChange> known = std::nullopt);
  void commit_insertion(ByteRange range, const Insertion& insertion, bool coalesce = false);
  void finish_insertion(std::size_t end);
  /// Makes `next` the content without recording it, and leaves the selection to the caller.
  /// `spliced` says that it has a block per line already.
  void adopt(Document next, bool spliced = false);
  void step_history(
      std::optional<Snapshot> (History::*step)(const std::shared_ptr<const Document>&));
  History& own_history();

  void replace_secret(ByteRange range, std::string_view text);
  std::vector<Mark> marks_for_replacing(ByteRange range) const;
  /// Takes marks of that kind off the selection, and puts `replacement` there unless it is null.
  void restyle(MarkKind kind, const Mark* replacement);
  void paste_rich(std::string_view html, std::string_view plain, bool keep_pills);
  bool takes_blocks() const { return !secure_ && mode != InputMode::SingleLine; }
  /// The selected lines, as a half-open range of line numbers.
  std::pair<std::size_t, std::size_t> selected_lines() const;
  bool shift_list_levels(int by);

  std::shared_ptr<const Document> document_;
  /// The document that `adopt` made last, which it made writable.
  std::weak_ptr<Document> adopted_;
  TextRevision revision_;
  Spare spare_;
  std::shared_ptr<History> history_;
  Selection selection_;
  std::optional<Preedit> preedit_;
  std::optional<std::vector<Mark>> pending_;
  Allowed allowed_;
  bool secure_ = false;
};

}  // namespace weft::edit
