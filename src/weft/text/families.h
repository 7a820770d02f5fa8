#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace weft::text {

/// The bytes of a whole font file. They must live for the rest of the process.
using FontFile = std::string_view;

/// What `Family::Sans` and `Family::Mono` stand for, each a CSS font-family list.
struct Families {
  std::string sans = "Inter";
  std::string mono = "Inter";

  bool operator==(const Families&) const = default;
};

/// The families that the application asked for on this thread, which its windows follow.
struct ChosenFamilies {
  /// Grows with every change.
  std::uint64_t generation = 0;
  std::optional<Families> families;
};

const ChosenFamilies& chosen_families();
void choose_families(const Families& families);

}  // namespace weft::text
