#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/core/block.h"
#include "weft/core/span.h"
#include "weft/core/text_revision.h"
#include "weft/core/text_style.h"
#include "weft/edit/text_edit.h"
#include "weft/el/el.h"
#include "weft/events/live.h"
#include "weft/text/case_map.h"
#include "weft/text/request.h"
#include "weft/text/run.h"

namespace weft::text {
class TextSystem;
}

namespace weft::el {

/// The text of a text spec: its own, or one that it shares with what it was taken from, such as an
/// input's model, so that a long text is never copied for each commit. A shared text never
/// changes while it is held.
class SpecText {
 public:
  SpecText() = default;
  SpecText(std::string text) : own_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  SpecText(std::string_view text) : own_(text) {}        // NOLINT(google-explicit-constructor)
  SpecText(const char* text) : own_(text) {}             // NOLINT(google-explicit-constructor)
  /// `text` lies in what `owner` holds; `revision`, where there is one, names it.
  static SpecText shared(std::shared_ptr<const void> owner, std::string_view text,
                         std::optional<TextRevision> revision = std::nullopt) {
    SpecText shared_text;
    shared_text.owner_ = std::move(owner);
    shared_text.shared_ = text;
    shared_text.revision_ = revision;
    return shared_text;
  }

  std::string_view view() const { return owner_ ? shared_ : std::string_view(own_); }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  const char* data() const { return view().data(); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  char operator[](std::size_t at) const { return view()[at]; }
  std::string_view substr(std::size_t at, std::size_t count = std::string_view::npos) const {
    return view().substr(at, count);
  }
  bool contains(std::string_view part) const { return view().contains(part); }
  bool is_shared() const { return owner_ != nullptr; }
  /// What holds a shared text; null for one of its own.
  const std::shared_ptr<const void>& owner() const { return owner_; }
  /// Only a shared text has one.
  const std::optional<TextRevision>& revision() const { return revision_; }
  /// The text as a string of its own, copied only when it is shared.
  std::string take() && {
    if (!owner_) return std::move(own_);
    std::string copy(shared_);
    *this = {};
    return copy;
  }
  /// The text's own storage, for wiping; empty when it is shared.
  std::string& own() { return own_; }

  /// Two views of one shared text are equal without a look at its bytes.
  bool operator==(const SpecText& other) const {
    const std::string_view mine = view();
    const std::string_view theirs = other.view();
    return (mine.data() == theirs.data() && mine.size() == theirs.size()) || mine == theirs;
  }
  bool operator==(std::string_view other) const { return view() == other; }
  bool operator==(const char* other) const { return view() == other; }
  bool operator==(const std::string& other) const { return view() == other; }

 private:
  std::string own_;
  std::shared_ptr<const void> owner_;
  std::string_view shared_;
  std::optional<TextRevision> revision_;
};

/// Bytes that are shown but left out of copies.
struct SkipRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  bool operator==(const SkipRange&) const = default;
};

/// One grapheme of a longer run.
struct AdvanceIn {
  weft::text::Run run;
  std::size_t offset = 0;
};

/// The text of an element. `content` is what is laid out; a case transform keeps the text it was
/// made from, so that copying gives what the application wrote. Ranges are bytes of `content`.
struct TextSpec {
  TextSpec() = default;
  TextSpec(const TextSpec&) = default;
  TextSpec& operator=(const TextSpec&) = delete;
  /// Wipes a secret, and keeps the storage of a long span list for the next text.
  ~TextSpec();

  std::string_view source_text() const;
  /// The source text behind a range; nothing for a range that is not a valid one.
  std::optional<std::string_view> source_slice(std::size_t start, std::size_t end) const;
  /// The same without the uncopied parts; nothing for a secret.
  std::optional<std::string> copy_slice(std::size_t start, std::size_t end) const;

  /// A shared text is taken as it is, not copied.
  void replace_content(SpecText text);
  /// Cuts the spans at the highlights' edges, converts the content to `letter_case` and carries
  /// every range along.
  void apply_case();
  /// Replaces a secret by a fixed number of bullets and drops whatever could tell its length.
  void conceal();

  /// How the lines of a wrapping text are aligned. Paint aligns unwrapped text itself.
  weft::text::Align line_align() const;
  /// `max_width` is in device pixels.
  weft::text::LayoutRequest request(float scale, std::optional<float> max_width) const;
  /// The key under which the text system knows this text; nothing for a secret.
  std::optional<std::uint64_t> content_key(float scale) const;

  // What every commit compares with the committed text comes first, to share few cache lines.
  SpecText content;
  TextStyle style;
  std::vector<Span> spans;
  std::vector<PillChip> pills;
  const weft::text::CharacterMarks* marks = nullptr;

  /// The last `content_key`. Whoever changes content, spans, pills or style must reset it.
  struct Stamp {
    float scale;
    std::uint64_t key;
  };
  mutable std::optional<Stamp> content_stamp;

  /// 0 for no limit.
  std::uint32_t max_lines = 0;
  /// Seconds per added word; negative for no reveal.
  float word_fade = -1;
  Align align = Align::Start;
  std::optional<ElideAt> elide;
  /// What does not fit fades out.
  bool fade_overflow = false;
  bool wrap = false;
  bool wrap_anywhere = false;
  bool justify = false;
  bool selectable = false;
  bool streaming = false;
  bool secret = false;
  /// A secret that is shown in clear.
  bool revealed = false;

  Color color = color::kWhite;
  Color selection_color = color::kWhite.with_alpha(0.2f);
  std::optional<weft::text::LetterCase> letter_case;
  std::optional<live::LiveText> live;
  std::optional<AdvanceIn> advance;
  /// One per line of rich text.
  std::vector<Block> blocks;
  std::vector<TextHighlight> highlights;

  std::vector<Link> links;
  std::vector<RingRange> rings;
  std::vector<StrikeRange> strikes;
  std::vector<SkipRange> skip_ranges;
  std::optional<Color> pill_color;
  Cold<edit::RichStyle> rich;
  LinkHandler on_link;
  LinkSecondaryHandler on_link_secondary;
  std::shared_ptr<const weft::text::CaseSource> case_source;
};

/// Lays the whole text out; `width` (device pixels) counts only when it wraps.
weft::text::LayoutRef layout_for_spec(weft::text::TextSystem& text_system, const TextSpec& spec,
                                      float scale, float width);

/// The spans, with each coloured pill's colour laid over its range.
std::vector<Span> with_pill_colors(std::vector<Span> spans, const std::vector<PillChip>& pills);

/// What makes a text element an input.
struct InputSpec {
  InputSpec() = default;
  InputSpec(const InputSpec&) = default;
  InputSpec(InputSpec&&) = default;
  InputSpec& operator=(const InputSpec&) = default;
  InputSpec& operator=(InputSpec&&) = default;
  /// Keeps the storage of a long span list for the next input.
  ~InputSpec();

  /// The copy that the view was built with; the runtime keeps it in step.
  edit::TextEdit edit;
  std::string placeholder;
  /// Over the model's text, not the displayed one.
  std::vector<Span> extra_spans;
  PillStyler pill_style;

  EditAccessor on_edit;
  TxHandler on_submit;
  TxHandler on_input_change;
  KeyHandler on_input_key;
  PasteHandler on_input_paste;

  Color placeholder_color = color::kWhite.with_alpha(0.4f);
  Color selection_color = color::kWhite.with_alpha(0.2f);
  /// The text's colour when absent.
  std::optional<Color> caret_color;
  bool single_line = false;
  /// The edit was secure when the element was built.
  bool secure = false;
  bool animated_edits = false;
};

/// The text that an input shows of its model: the model's own text, shared, where it shows that.
SpecText displayed_text(const edit::TextEdit& edit);
/// Derives the displayed text, its chips and its rich spans from the input's edit.
void sync_input_text(const InputSpec& input, TextSpec& text);
void sync_input_pills(const InputSpec& input, TextSpec& text);
void sync_input_rich(const InputSpec& input, TextSpec& text);

}  // namespace weft::el
