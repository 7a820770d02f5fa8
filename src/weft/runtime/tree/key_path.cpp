/*
 * Interns path texts in a per-thread hash table, so that equal texts share one counted entry.
 * Construction and child() look a spelling up and create an entry when none matches, while
 * existing() stops at the lookup. When the last KeyPath lets go of an entry, release() hands it
 * back to its table, which frees it and recycles its slot.
 */
#include "weft/runtime/tree/key_path.h"

#include <charconv>
#include <vector>

namespace weft::runtime {
namespace {

constexpr std::uint64_t kEmptyHash = 0xcbf29ce484222325;

/// FNV-1a, because it can be continued: a child's hash costs only its own segment.
std::uint64_t continue_hash(std::uint64_t hash, std::string_view text) {
  for (unsigned char byte : text) hash = (hash ^ byte) * 0x100000001b3;
  return hash;
}

/// A path that has not been spelled out yet.
struct Spelling {
  std::string_view parent;
  std::string_view segment;
  std::uint64_t hash;

  std::size_t size() const { return parent.size() + (parent.empty() ? 0 : 1) + segment.size(); }

  bool equals(std::string_view text) const {
    // The length test comes first because it keeps the index below in range. The parts then cover
    // the whole text: for parent "a/b" and segment "c", text[3] must be '/'.
    return text.size() == size() && text.ends_with(segment) &&
           (parent.empty() || (text[parent.size()] == '/' && text.starts_with(parent)));
  }

  std::string spell() const {
    std::string text;
    text.reserve(size());
    if (!parent.empty()) text.append(parent).push_back('/');
    return text.append(segment);
  }
};

Spelling whole(std::string_view text) {
  return {{}, text, continue_hash(kEmptyHash, text)};
}

}  // namespace

/// One thread's paths. It outlives its thread for as long as static objects hold some of them.
class KeyPath::Table {
 public:
  static Table& current() {
    struct Owner {
      Table* table = new Table;
      ~Owner() {
        // At thread exit a table with live entries stays, and the remove() that empties it deletes
        // it.
        table->orphaned_ = true;
        table->delete_if_unused();
      }
    };
    thread_local Owner owner;
    return *owner.table;
  }

  Entry* find(const Spelling& spelling) {
    Entry* entry = bucket(spelling.hash);
    while (entry && !(entry->hash == spelling.hash && spelling.equals(entry->text))) {
      entry = entry->next_in_bucket;
    }
    return entry;
  }

  Entry* intern(const Spelling& spelling) {
    if (spelling.size() == 0) return nullptr;
    if (Entry* entry = find(spelling)) return entry;
    // Grows before the new entry is linked, so that it lands in the resized table: with 1024
    // buckets, the 1025th entry doubles them.
    if (++size_ > buckets_.size()) grow();
    // The entry starts with no users; the KeyPath built from it counts as the first.
    auto* entry = new Entry{0, take_slot(), spelling.hash, nullptr, this, spelling.spell()};
    link(entry);
    return entry;
  }

  void remove(Entry* entry) {
    Entry** link = &bucket(entry->hash);
    while (*link != entry) link = &(*link)->next_in_bucket;
    *link = entry->next_in_bucket;
    free_slots_.push_back(entry->slot);
    delete entry;
    --size_;
    // Must stay last, as it may delete this table.
    delete_if_unused();
  }

 private:
  Entry*& bucket(std::uint64_t hash) {
    // The mask needs a power of two, which 1024 and its doublings are; the fold lets the high hash
    // bits count too.
    return buckets_[(hash ^ hash >> 32) & (buckets_.size() - 1)];
  }

  void link(Entry* entry) { entry->next_in_bucket = std::exchange(bucket(entry->hash), entry); }

  void grow() {
    // The loop owns the old buckets while link() fills the new ones. Each step moves on to the
    // next entry before link() overwrites next_in_bucket.
    for (Entry* entry : std::exchange(buckets_, std::vector<Entry*>(buckets_.size() * 2))) {
      while (entry) link(std::exchange(entry, entry->next_in_bucket));
    }
  }

  std::uint32_t take_slot() {
    // Numbering starts at 1, since slot 0 stands for the empty path.
    if (free_slots_.empty()) return ++last_slot_;
    const std::uint32_t slot = free_slots_.back();
    free_slots_.pop_back();
    return slot;
  }

  void delete_if_unused() {
    if (orphaned_ && size_ == 0) delete this;
  }

  std::vector<Entry*> buckets_ = std::vector<Entry*>(1024);
  std::vector<std::uint32_t> free_slots_;
  std::size_t size_ = 0;
  std::uint32_t last_slot_ = 0;
  bool orphaned_ = false;
};

KeyPath::KeyPath(std::string_view text) : KeyPath(Table::current().intern(whole(text))) {}

KeyPath KeyPath::existing(std::string_view text) {
  return KeyPath(Table::current().find(whole(text)));
}

KeyPath KeyPath::child(std::string_view key) const {
  if (!entry_) return KeyPath(key);
  // Gives the same hash as whole() would for the joined text, so "a/b" is one entry whether made
  // at once or as a child.
  const std::uint64_t hash = continue_hash(continue_hash(entry_->hash, "/"), key);
  return KeyPath(entry_->table->intern({entry_->text, key, hash}));
}

KeyPath KeyPath::child_at(std::size_t position) const {
  char segment[24] = {'#'};
  const char* end = std::to_chars(segment + 1, std::end(segment), position).ptr;
  return child(std::string_view(segment, end));
}

std::string_view KeyPath::last_segment() const {
  // Without a "/", rfind gives npos, and adding 1 wraps to 0, so the whole path is returned.
  return view().substr(view().rfind('/') + 1);
}

bool KeyPath::inside(const KeyPath& ancestor) const {
  return ancestor && path_inside(view(), ancestor.view());
}

void KeyPath::release(Entry* entry) {
  // Uses the entry's own table and not current(), whose thread-local owner may be gone when a
  // static object drops its path.
  entry->table->remove(entry);
}

bool path_inside(std::string_view path, std::string_view ancestor) {
  // The second test keeps "a/bc" from lying inside "a/b".
  return path.starts_with(ancestor) &&
         (path.size() == ancestor.size() || path[ancestor.size()] == '/');
}

bool in_scope(std::string_view path, const std::optional<std::string>& scope) {
  if (!scope) return true;
  while (true) {
    const std::size_t slash = path.find('/');
    if (path.substr(0, slash) == *scope) return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace weft::runtime
