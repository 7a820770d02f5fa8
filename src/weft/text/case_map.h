#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace weft::text {

enum class LetterCase : std::uint8_t { Lower, Upper };

/// A text in another letter case, with the means to carry byte ranges between the two.
struct CaseSource {
  struct Offsets {
    std::uint32_t source = 0;
    std::uint32_t converted = 0;

    bool operator==(const Offsets&) const = default;
  };

  CaseSource(LetterCase letter_case, std::string source_text);

  /// The converted text.
  std::string text;
  std::string source;
  /// Where each character of the source starts, then the two lengths. Both columns ascend.
  std::vector<Offsets> map;

  bool operator==(const CaseSource&) const = default;
};

}  // namespace weft::text
