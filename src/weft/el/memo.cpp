/*
 * Caches built element subtrees by key and reuses one while its inputs, its context and the layout
 * it read still hold. A Scope makes itself current for the thread; memoised() then checks the
 * cache, builds on a miss and returns a clone. Reads made during a build are recorded both on the
 * entry being built and on the scope, and pass outwards as nested entries are used. The free
 * functions go through the innermost scope; without one they build directly or answer with
 * nothing.
 */
#include "weft/el/memo.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "weft/el/el_data.h"

namespace weft::memo {
namespace {

using el::El;
using el::LayoutRead;

thread_local Scope* innermost_scope = nullptr;
// Incremented before use, so ids start at 1 and are unique within one thread only.
thread_local std::uint64_t builds_made = 0;

/// Gives a variable another value for as long as it lives.
template <class T>
class Override {
 public:
  Override(T& variable, T value) : variable_(variable), saved_(std::exchange(variable, value)) {}
  Override(const Override&) = delete;
  Override& operator=(const Override&) = delete;
  // Restoring in the destructor also covers a build that throws, and lets overrides nest.
  ~Override() { variable_ = saved_; }

 private:
  T& variable_;
  T saved_;
};

/// Moves the root's children behind a link, so that handing the subtree out copies one element.
El freeze(El root) {
  // The root may itself come from another memo and still link to children there. Expanding brings
  // them into its own list before the link is replaced below.
  root->expand_memo();
  auto shared = std::make_shared<Shared>();
  shared->id = ++builds_made;
  // Must run before the next line empties the child list.
  shared->has_focused_input = std::ranges::any_of(root->children, has_focused_input);
  shared->children = std::exchange(root->children, {});
  // Recorded without the children, as the reference that is_as_built() compares against.
  shared->root = *root;
  shared->root_key = root->key;
  root->memo_shared = std::move(shared);
  return root;
}

}  // namespace

void MemoCache::keep_since(std::uint64_t since) {
  // Nothing has been used since that generation, so the erase below would empty the cache. With
  // since 7 and generation 5 all entries stay; with since 4, entries last used at 3 go.
  if (generation_ < since) return;
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.last_used < since; });
}

Scope::Scope(MemoCache& cache, const el::LayoutRects& rects, Context context)
    : cache_(cache),
      rects_(rects),
      context_(context),
      outer_(std::exchange(innermost_scope, this)) {
  // Each scope is a new generation, against which keep() stamps the entries in use.
  ++cache_.generation_;
}

Scope::~Scope() {
  innermost_scope = outer_;
}

Scope* Scope::current() {
  return innermost_scope;
}

// Stamps entries as used though nobody asked for them. Tag 0 marks an entry outside any virtual
// row, which is kept regardless of the tags given.
void Scope::keep_rows(const std::unordered_set<std::uint64_t>& tags) {
  for (auto& [key, entry] : cache_.entries_) {
    if (entry.row_tag == 0 || tags.contains(entry.row_tag)) keep(entry, entry.row_tag);
  }
}

void Scope::keep(Entry& entry, std::uint64_t row_tag) {
  // Stops repeated walks over shared nested entries, and means the first use in a generation
  // decides the row tag.
  if (entry.last_used == cache_.generation_) return;
  entry.last_used = cache_.generation_;
  entry.row_tag = row_tag;
  // When an outer entry is reused its build does not run, so the nested ones are never asked for.
  // Without this walk keep_since() would drop them.
  for (const std::string& key : entry.nested) {
    const auto nested = cache_.entries_.find(key);
    if (nested != cache_.entries_.end()) keep(nested->second, row_tag);
  }
}

bool Scope::still_holds(const Entry& entry, std::uint64_t inputs) const {
  const auto unmoved = [&](const Read& seen) {
    if (seen.read.key == el::kSelectionReadKey) {
      return !el::boxes_moved(seen.boxes, rects_.selection);
    }
    return !seen.read.moved(seen.rect, rects_.find(seen.read.key));
  };
  return entry.inputs == inputs && entry.context_key == context_.key &&
         entry.caret_key.value_or(context_.caret_key) == context_.caret_key &&
         std::ranges::all_of(entry.reads, unmoved);
}

Entry Scope::build_entry(std::uint64_t inputs, el::BuildRef build) {
  Entry entry;
  entry.inputs = inputs;
  entry.context_key = context_.key;
  // Until this returns, reads and nested keys land on the local entry; then the enclosing build
  // becomes current again.
  const Override building(building_, &entry);
  entry.root = freeze(build());
  return entry;
}

El Scope::memoised(std::string_view key, std::uint64_t inputs, el::BuildRef build) {
  auto found = cache_.entries_.find(key);
  if (found == cache_.entries_.end() || !still_holds(found->second, inputs)) {
    // The build may itself insert into the cache and so invalidate the old iterator, which is why
    // the one returned by the insertion is used.
    found = cache_.entries_.insert_or_assign(std::string(key), build_entry(inputs, build)).first;
  }
  Entry& entry = found->second;
  keep(entry, row_tag_);

  // Whatever this entry depends on, the enclosing one and the view depend on too.
  if (building_) building_->nested.emplace_back(key);
  // On a hit the build did not run, so this is how the enclosing entry learns of the reads. After
  // a fresh build, note() skips those the scope already has.
  for (const Read& read : entry.reads) note(read);
  if (entry.caret_key) read_caret();
  // The caller gets a clone, so its later changes do not reach the cached root.
  return entry.root.clone();
}

El Scope::in_row(std::uint64_t tag, el::BuildRef build) {
  const Override row(row_tag_, tag);
  return build();
}

void Scope::note(const Read& read) {
  el::note_read(reads_, read.read.key, read.read.same);
  // Only the innermost entry is told here; outer ones receive the read when memoised() finishes.
  // The first value recorded for a read is kept.
  if (building_ && std::ranges::count(building_->reads, read.read, &Read::read) == 0) {
    building_->reads.push_back(read);
  }
}

std::optional<Rect> Scope::read(std::string_view key, LayoutRead::Same same) {
  const auto rect = rects_.find(key);
  // A missing rectangle is recorded too, so that its later appearance invalidates the entry.
  note({{std::string(key), same}, rect, {}});
  return rect;
}

std::span<const Rect> Scope::read_selection() {
  note({{std::string(el::kSelectionReadKey)}, std::nullopt, rects_.selection});
  return rects_.selection;
}

void Scope::read_caret() {
  caret_was_read_ = true;
  if (building_) building_->caret_key = context_.caret_key;
}

std::optional<Rect> layout(std::string_view key) {
  return innermost_scope ? innermost_scope->read(key, LayoutRead::Same::Place) : std::nullopt;
}

std::optional<Rect> layout_in_window(std::string_view key) {
  return layout(std::string(el::kWindowReadPrefix).append(key));
}

std::optional<Size> layout_size(std::string_view key) {
  if (!innermost_scope) return std::nullopt;
  // As a Size read, this survives the element moving without being resized.
  const auto rect = innermost_scope->read(key, LayoutRead::Same::Size);
  return rect ? std::optional(rect->size()) : std::nullopt;
}

std::span<const Rect> selection_boxes() {
  return innermost_scope ? innermost_scope->read_selection() : std::span<const Rect>();
}

void note_caret_read() {
  if (innermost_scope) innermost_scope->read_caret();
}

std::uint64_t virtual_row_tag(std::string_view list_key, std::string_view row_key) {
  // Tag 0 means no row, so a hash of 0 becomes 1.
  return std::max<std::uint64_t>(base::fx_hash(list_key, row_key), 1);
}

El in_virtual_row(std::uint64_t tag, el::BuildRef build) {
  return innermost_scope ? innermost_scope->in_row(tag, build) : build();
}

bool has_focused_input(const El& element) {
  return (element->input && element->input->edit.focused) ||
         (element->memo_shared && element->memo_shared->has_focused_input) ||
         std::ranges::any_of(element->children, has_focused_input);
}

// Copying an element shares its larger parts, and changing one gives the copy a part of its own.
bool is_as_built(const el::ElData& element) {
  const Shared* built = element.memo_shared.get();
  // Own children or list settings mean the element was changed or cannot be compared this way.
  if (!built || !element.children.empty() || element.has_virtual || element.list) return false;
  const el::ElParts& root = built->root;
  return element.role == root.role && element.key == built->root_key &&
         element.style == root.style && element.visual == root.visual &&
         element.flags == root.flags && element.factors == root.factors &&
         element.motion == root.motion && element.text.same_object(root.text) &&
         element.input.same_object(root.input) && element.focus.same_object(root.focus) &&
         element.handlers.same_object(root.handlers) && element.extras.same_object(root.extras);
}

}  // namespace weft::memo

weft::el::El weft::el::memo(std::string_view key, std::uint64_t inputs, BuildRef build) {
  weft::memo::Scope* scope = weft::memo::Scope::current();
  return scope ? scope->memoised(key, inputs, build) : build();
}

// An element's memoised children, which it shares with the memo until it changes them.
namespace weft::el {

std::span<const El> ElData::memo_children() const {
  if (!memo_shared) return {};
  return memo_shared->children;
}

const El& ElData::child_at(std::size_t position) const {
  const auto linked = memo_children();
  // Linked children come before the element's own: with 3 linked and 2 own, position 4 is
  // children[1].
  return position < linked.size() ? linked[position] : children[position - linked.size()];
}

void ElData::expand_memo() {
  if (!memo_shared) return;
  ChildList all;
  all.reserve(child_count());
  // Other holders share the linked children, so they are cloned, while the element's own are moved
  // in after them. This keeps the order child_at() gives.
  for (const El& child : memo_children()) all.push_back(child.clone());
  std::ranges::move(children, std::back_inserter(all));
  children = std::move(all);
  // Released last, because the count and the loop above still read through the link.
  memo_shared.reset();
}

}  // namespace weft::el
