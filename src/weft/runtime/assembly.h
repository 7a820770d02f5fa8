#pragma once

#include <array>
#include <concepts>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "weft/events/states.h"
#include "weft/runtime/part_edges.h"

namespace weft::runtime {

namespace detail {

template <class Part>
struct Slot {
  explicit Slot(Part&& given) : part(std::move(given)) {}
  template <class Wiring>
  explicit Slot(Wiring)
    requires std::default_initializable<Part>
      : part() {}
  template <class Wiring>
  explicit Slot(Wiring wiring) : part(wiring) {}

  Part part;
};

/// Converts to a reference to any part, for the needs of `Building`.
template <class Whole, class Building>
struct AnyPart {
  Whole& whole;

  template <class Part>
  operator Part&() const {  // NOLINT(google-explicit-constructor)
    [[maybe_unused]] static const bool noted =
        (note_part_edge(
             {typeid(Building), typeid(std::remove_const_t<Part>), !std::is_const_v<Part>}),
         true);
    return whole.template get<std::remove_const_t<Part>>();
  }
};

/// Converts to any struct of references to parts, for the needs of `Building`.
template <class Whole, class Building>
struct AnyNeeds {
  Whole& whole;

  template <class Needs>
    requires std::is_aggregate_v<Needs>
  operator Needs() const {  // NOLINT(google-explicit-constructor)
    return fill<Needs>(AnyPart<Whole, Building>{whole});
  }

  // A reference cannot be left out, so the first list that is long enough is the right one.
  template <class Needs, class... More>
  static Needs fill(AnyPart<Whole, Building> part, More... more) {
    if constexpr (requires { Needs{part, more...}; }) {
      return Needs{part, more...};
    } else {
      static_assert(sizeof...(More) < 40, "a part's needs must all be references");
      return fill<Needs>(part, part, more...);
    }
  }
};

}  // namespace detail

/// Owns a `Given` and one of each of `Parts`, made in that order and destroyed in reverse.
///
/// A part that has no default constructor takes a struct of references (see "parts.h"). Each of
/// those is bound to the first part that has its type or implements it.
template <class Given, class... Parts>
class Assembly : detail::Slot<Given>, detail::Slot<Parts>... {
 public:
  explicit Assembly(Given given)
      : detail::Slot<Given>(std::move(given)),
        detail::Slot<Parts>(detail::AnyNeeds<Assembly, Parts>{*this})... {}
  Assembly(const Assembly&) = delete;
  Assembly& operator=(const Assembly&) = delete;

  template <class Wanted>
  Wanted& get() {
    return first<Wanted, Given, Parts...>();
  }

  /// Every part, with its type erased.
  std::array<AnyState, 1 + sizeof...(Parts)> all() {
    return {AnyState::of(get<Given>()), AnyState::of(this->detail::Slot<Parts>::part)...};
  }

 private:
  template <class Wanted, class Part, class... Rest>
  Wanted& first() {
    if constexpr (std::derived_from<Part, Wanted>) {
      return this->detail::Slot<Part>::part;
    } else {
      static_assert(sizeof...(Rest) > 0, "no part has this type");
      return first<Wanted, Rest...>();
    }
  }
};

}  // namespace weft::runtime
