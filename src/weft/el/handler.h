#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "weft/events/states.h"

namespace weft::el {

template <class Signature>
class SharedFn;

/// A shared function object with identity: copies call the same closure and compare equal, two
/// registrations of the same code do not. May be empty. UI thread only.
template <class R, class... Args>
class SharedFn<R(Args...)> {
 public:
  SharedFn() = default;
  template <class F>
    requires(!std::is_base_of_v<SharedFn, F> && std::is_invocable_r_v<R, F&, Args...>)
  SharedFn(F function) : closure_(new ClosureOf<F>(std::move(function))) {}
  SharedFn(const SharedFn& other) noexcept : closure_(other.closure_) {
    if (closure_) ++closure_->owners;
  }
  SharedFn(SharedFn&& other) noexcept : closure_(std::exchange(other.closure_, nullptr)) {}
  SharedFn& operator=(SharedFn other) noexcept {
    std::swap(closure_, other.closure_);
    return *this;
  }
  ~SharedFn() {
    if (closure_) closure_->release();
  }

  explicit operator bool() const { return closure_ != nullptr; }
  bool operator==(const SharedFn&) const = default;

  /// The closure outlives the call even if the call drops every other owner.
  R operator()(Args... args) const {
    const SharedFn running = *this;
    return running.closure_->call(std::forward<Args>(args)...);
  }

 private:
  struct Closure {
    virtual ~Closure() = default;
    virtual R call(Args... args) = 0;
    [[gnu::noinline]] void release() {
      if (--owners == 0) delete this;
    }
    std::uint32_t owners = 1;
  };
  template <class F>
  struct ClosureOf final : Closure {
    explicit ClosureOf(F&& moved) : function(std::move(moved)) {}
    R call(Args... args) override { return static_cast<R>(function(std::forward<Args>(args)...)); }
    F function;
  };

  Closure* closure_ = nullptr;
};

namespace detail {

/// The state type a callable was written for and how many arguments it takes after it.
template <class State, std::size_t Count>
struct Takes {
  using state = std::remove_cvref_t<State>;
  static constexpr std::size_t count = Count;
};
template <class R, class S, class... A>
Takes<S, sizeof...(A)> function_takes(R (*)(S, A...));
template <class R, class C, class S, class... A>
Takes<S, sizeof...(A)> closure_takes(R (C::*)(S, A...));
template <class R, class C, class S, class... A>
Takes<S, sizeof...(A)> closure_takes(R (C::*)(S, A...) const);

template <class F>
auto takes(F*) -> decltype(closure_takes(&F::operator()));
template <class F>
auto takes(F** function) -> decltype(function_takes(*function));
template <class R, class C, class... A>
Takes<C, sizeof...(A)> takes(R (C::**)(A...));
template <class M, class C>
  requires(!std::is_function_v<M>)
Takes<C, 0> takes(M C::**);

template <class F>
using TakesOf = decltype(takes(static_cast<F*>(nullptr)));

template <class F, class State, class Tuple, std::size_t... I>
decltype(auto) call_with_leading(F& function, State& state, Tuple args, std::index_sequence<I...>) {
  if constexpr (std::is_member_object_pointer_v<F>) {
    return (state.*function);
  } else if constexpr (std::is_member_function_pointer_v<F>) {
    return (state.*function)(std::get<I>(args)...);
  } else {
    return function(state, std::get<I>(args)...);
  }
}

/// The three ways a stored function meets the window's states.
struct ChangesState {
  using Erased = States;
  [[noreturn]] static void mismatch();
};
struct ReadsState {
  using Erased = StatesRef;
  [[noreturn]] static void mismatch();
};
struct AnswersState {
  using Erased = States;
  static void mismatch() {}
};

}  // namespace detail

template <class Signature, class Access = detail::ChangesState>
class Handler;

/// A function over the application's state, with the state's type erased. It converts from any
/// lambda, function or member pointer whose first parameter is that state (or the erased `States`
/// itself), followed by as many of `Args` as it cares for:
///
///     [](App& app, Tx& tx) { ... }    [](App& app) { ... }    &App::save
template <class R, class... Args, class Access>
class Handler<R(Args...), Access> : public SharedFn<R(typename Access::Erased, Args...)> {
  using Erased = typename Access::Erased;
  using Base = SharedFn<R(Erased, Args...)>;

 public:
  Handler() = default;
  template <class F, class Takes = detail::TakesOf<F>>
    requires(!std::is_base_of_v<Base, F>)
  Handler(F function)
      : Base([function = std::move(function)](Erased states, Args... args) mutable -> R {
          using State = typename Takes::state;
          if constexpr (std::is_same_v<State, Erased>) {
            return call<Takes::count>(function, states, args...);
          } else {
            auto* state = states.template find<State>();
            if (state) return call<Takes::count>(function, *state, args...);
            Access::mismatch();
            return R();
          }
        }) {}

 private:
  template <std::size_t Count, class F, class State>
  static R call(F& function, State& state, Args&... args) {
    static_assert(Count <= sizeof...(Args), "the handler takes more arguments than it gets");
    auto run = [&]() -> decltype(auto) {
      return detail::call_with_leading(function, state, std::tie(args...),
                                       std::make_index_sequence<Count>());
    };
    if constexpr (std::is_void_v<R>) {
      run();
    } else if constexpr (std::is_pointer_v<R> && !std::is_convertible_v<decltype(run()), R>) {
      return &run();
    } else {
      return run();
    }
  }
};

/// A function that builds from the state without changing it.
template <class Signature>
using StateReader = Handler<Signature, detail::ReadsState>;

/// The callback of a request. It is skipped when, by the time the answer arrives, the window no
/// longer shows a state of its type.
template <class... Args>
using Reply = Handler<void(Args...), detail::AnswersState>;

}  // namespace weft::el
