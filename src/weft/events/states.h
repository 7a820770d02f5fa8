#pragma once

// The application's state as handlers, menus and global shortcuts receive it: a reference that
// knows its type but not the code that holds it, so that the desktop's services can hand it on
// without knowing elements.

namespace weft {

namespace detail {
/// The address of this variable identifies `T`. It is writable so that no linker folds two.
template <class T>
inline char state_tag = 0;
}  // namespace detail

/// A type-erased exclusive reference to one state value; may be empty.
class AnyState {
 public:
  AnyState() = default;
  template <class T>
  static AnyState of(T& state) {
    AnyState erased;
    erased.value_ = &state;
    erased.type_ = &detail::state_tag<T>;
    return erased;
  }

  explicit operator bool() const { return value_ != nullptr; }
  template <class T>
  T* as() const {
    return type_ == &detail::state_tag<T> ? static_cast<T*>(value_) : nullptr;
  }

 private:
  void* value_ = nullptr;
  const char* type_ = nullptr;
};

/// What a handler is called with: the window's state and, while the playground is open, a second
/// one. A handler runs on the first of the two that has the type it was written for.
struct States {
  AnyState primary{};
  AnyState secondary{};

  template <class T>
  static States of(T& state) {
    return {AnyState::of(state), {}};
  }
  template <class T>
  T* find() const {
    T* state = primary.as<T>();
    return state ? state : secondary.as<T>();
  }
};

/// The read-only form of `States`, given to code that builds elements.
class StatesRef {
 public:
  StatesRef() = default;
  StatesRef(States states) : states_(states) {}

  template <class T>
  const T* find() const {
    return states_.find<T>();
  }

 private:
  States states_;
};

}  // namespace weft
