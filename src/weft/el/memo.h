#pragma once

// Reuse of element subtrees across commits. `el::memo` makes entries; a commit opens a `Scope`
// around its view call, and trims the cache afterwards.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "weft/el/el.h"
#include "weft/el/el_data.h"
#include "weft/el/layout_read.h"

namespace weft::memo {

/// The children of a memoised element. They are never changed once built.
struct Shared {
  el::ChildList children;
  /// The element itself as built, so that a commit can tell whether a copy of it was changed.
  el::ElParts root;
  std::optional<std::string> root_key;
  /// Unique on the thread, so that a commit can recognise the nodes it made from these children.
  std::uint64_t id = 0;
  bool has_focused_input = false;
  /// Whether some sibling group below has a repeated key; worked out by the first commit.
  mutable std::optional<bool> has_duplicate_keys;
  /// Set by the first commit that makes nodes of the element; until then there are none to copy.
  mutable bool flattened = false;
};

/// A layout read together with the answer it got.
struct Read {
  el::LayoutRead read;
  std::optional<Rect> rect;
  std::vector<Rect> boxes;
};

struct Entry {
  /// Has no children of its own, only the link to them.
  el::El root;
  std::uint64_t inputs = 0;
  std::uint64_t context_key = 0;
  /// Everything read while building, nested entries included.
  std::vector<Read> reads;
  /// The caret key at the time, when the build looked at the caret.
  std::optional<std::uint64_t> caret_key;
  std::vector<std::string> nested;
  std::uint64_t last_used = 0;
  /// The virtual row the entry was built in; 0 outside any.
  std::uint64_t row_tag = 0;
};

class MemoCache {
 public:
  /// Counts the scopes opened on this cache.
  std::uint64_t generation() const { return generation_; }
  std::size_t size() const { return entries_.size(); }

  /// Drops the entries that no scope has used since that generation, provided one was opened.
  void keep_since(std::uint64_t since);
  void clear() { entries_.clear(); }

 private:
  friend class Scope;

  std::unordered_map<std::string, Entry, base::StringHash, std::equal_to<>> entries_;
  std::uint64_t generation_ = 0;
};

/// What, besides the state and the layout, decides what a view builds.
struct Context {
  /// A hash of scale, appearance and the like; entries built under another one are stale.
  std::uint64_t key = 0;
  /// A hash of the focused input's caret, which concerns only entries that read it.
  std::uint64_t caret_key = 0;
};

/// While it lives, `el::memo` and the layout reads below use it. Scopes nest per thread.
class Scope {
 public:
  Scope(MemoCache& cache, const el::LayoutRects& rects, Context context);
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();

  /// The innermost open scope, or null.
  static Scope* current();

  /// For a commit that builds only some virtual rows: keeps every entry built outside rows or
  /// in one of these, as if it had been used.
  void keep_rows(const std::unordered_set<std::uint64_t>& tags);

  el::El memoised(std::string_view key, std::uint64_t inputs, el::BuildRef build);
  el::El in_row(std::uint64_t tag, el::BuildRef build);
  std::optional<Rect> read(std::string_view key, el::LayoutRead::Same same);
  std::span<const Rect> read_selection();
  void read_caret();

  /// The distinct reads made so far, in order, those of reused entries included.
  std::vector<el::LayoutRead>& reads() { return reads_; }
  bool caret_was_read() const { return caret_was_read_; }

 private:
  bool still_holds(const Entry& entry, std::uint64_t inputs) const;
  Entry build_entry(std::uint64_t inputs, el::BuildRef build);
  void keep(Entry& entry, std::uint64_t row_tag);
  void note(const Read& read);

  MemoCache& cache_;
  const el::LayoutRects& rects_;
  Context context_;
  Scope* outer_;
  /// The innermost entry being built.
  Entry* building_ = nullptr;
  std::uint64_t row_tag_ = 0;
  std::vector<el::LayoutRead> reads_;
  bool caret_was_read_ = false;
};

// Layout reads for views. They answer from the last commit and give nothing outside a view call.
std::optional<Rect> layout(std::string_view key);
std::optional<Rect> layout_in_window(std::string_view key);
/// Holds for as long as the size does, wherever the element moves.
std::optional<Size> layout_size(std::string_view key);
std::span<const Rect> selection_boxes();
/// Tells the commit that the view depends on the focused input's caret.
void note_caret_read();

/// Never 0.
std::uint64_t virtual_row_tag(std::string_view list_key, std::string_view row_key);
/// Entries made by `build` carry the tag.
el::El in_virtual_row(std::uint64_t tag, el::BuildRef build);

bool has_focused_input(const el::El& element);

/// Whether the element is what a memoised build gave, unchanged since, so that it makes the same
/// nodes it made before. Only a root without children of its own and with no list below it is.
bool is_as_built(const el::ElData& element);

}  // namespace weft::memo
