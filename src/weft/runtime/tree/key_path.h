#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace weft::runtime {

/// The name by which an element outlives a commit: the keys of its ancestors and its own, joined
/// by "/", with "#" and the child's position standing in for a missing key.
///
/// Paths are interned, so copying and comparing one costs as much as a pointer. They belong to
/// the thread that made them. The empty path names nothing and is false.
class KeyPath {
 public:
  KeyPath() = default;
  explicit KeyPath(std::string_view text);
  KeyPath(const KeyPath& other) noexcept : entry_(other.entry_) {
    if (entry_) ++entry_->users;
  }
  KeyPath(KeyPath&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}
  KeyPath& operator=(KeyPath other) noexcept {
    std::swap(entry_, other.entry_);
    return *this;
  }
  ~KeyPath() {
    if (entry_ && --entry_->users == 0) release(entry_);
  }

  /// The path with this text if anything holds it, else the empty path. Allocates nothing.
  static KeyPath existing(std::string_view text);

  /// The path of a keyed child. A path that exists already is found without allocating.
  KeyPath child(std::string_view key) const;
  /// The path of the unkeyed child at `position`.
  KeyPath child_at(std::size_t position) const;

  explicit operator bool() const { return entry_ != nullptr; }
  std::string_view view() const { return entry_ ? std::string_view(entry_->text) : ""; }
  std::string str() const { return std::string(view()); }
  /// What follows the last "/".
  std::string_view last_segment() const;
  /// Whether this is `ancestor` or lies below it, by whole segments.
  bool inside(const KeyPath& ancestor) const;

  /// A small number that no other path of this thread has while this one lives; 0 for the empty
  /// path. For indexing tables: no result may depend on its order.
  std::uint32_t slot() const { return entry_ ? entry_->slot : 0; }

  bool operator==(const KeyPath&) const = default;
  bool operator==(std::string_view text) const { return view() == text; }
  /// Byte order.
  bool operator<(const KeyPath& other) const { return view() < other.view(); }

 private:
  class Table;
  struct Entry {
    std::uint32_t users = 0;
    std::uint32_t slot = 0;
    std::uint64_t hash = 0;
    Entry* next_in_bucket = nullptr;
    Table* table = nullptr;
    std::string text;
  };

  explicit KeyPath(Entry* entry) : entry_(entry) {
    if (entry_) ++entry_->users;
  }
  static void release(Entry* entry);

  Entry* entry_ = nullptr;
};

/// Whether `path` is `ancestor` or lies below it, by whole segments.
bool path_inside(std::string_view path, std::string_view ancestor);

/// Whether `scope` is one of the path's segments. Every path is in the absent scope.
bool in_scope(std::string_view path, const std::optional<std::string>& scope);

}  // namespace weft::runtime

template <>
struct std::hash<weft::runtime::KeyPath> {
  std::size_t operator()(const weft::runtime::KeyPath& path) const noexcept { return path.slot(); }
};
