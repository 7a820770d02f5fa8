#pragma once

#include <cstdint>
#include <utility>

#include "weft/el/recycled.h"

namespace weft {

/// A rarely set part behind one pointer: absent until first written, shared between copies, and
/// cloned by the first write to a shared copy. An absent part reads as a default `T`.
/// The count is not atomic; parts belong to the UI thread.
template <class T>
class Cold {
 public:
  Cold() = default;
  Cold(T value) : box_(new Box{{}, 1, std::move(value)}) {}
  Cold(const Cold& other) noexcept : box_(other.box_) {
    if (box_) ++box_->owners;
  }
  Cold(Cold&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
  Cold& operator=(Cold other) noexcept {
    std::swap(box_, other.box_);
    return *this;
  }
  ~Cold() {
    if (box_ && --box_->owners == 0) destroy(box_);
  }

  explicit operator bool() const { return box_ != nullptr; }
  /// Null when absent.
  const T* get() const { return box_ ? &box_->value : nullptr; }
  const T& operator*() const { return box_ ? box_->value : defaults(); }
  const T* operator->() const { return &**this; }

  /// The part, created or cloned so that no other owner sees the change.
  T& write() {
    if (!box_ || box_->owners > 1) detach();
    return box_->value;
  }
  void reset() { *this = Cold(); }

  bool is_shared() const { return box_ && box_->owners > 1; }
  bool same_object(const Cold& other) const { return box_ == other.box_; }

  /// Equal when both are absent, or both are present with equal values.
  bool operator==(const Cold& other) const {
    return box_ == other.box_ || (box_ && other.box_ && box_->value == other.box_->value);
  }

 private:
  struct Box : Recycled {
    std::uint32_t owners = 1;
    T value{};
  };

  static const T& defaults() {
    static const T value{};
    return value;
  }
  [[gnu::noinline]] static void destroy(Box* box) { delete box; }
  [[gnu::noinline]] void detach() {
    Box* own = box_ ? new Box{{}, 1, box_->value} : new Box;
    if (box_) --box_->owners;
    box_ = own;
  }

  Box* box_ = nullptr;
};

}  // namespace weft
