#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace weft::text {

/// Where one face of an installed family is.
struct SystemFace {
  std::string path;
  unsigned index = 0;
};

/// The fonts that stand in for what the application's own lack. Used from several threads.
class SystemFonts {
 public:
  virtual ~SystemFonts() = default;

  /// The normal-width faces of a family; none if it is not installed.
  virtual std::vector<SystemFace> faces_of(std::string_view family) const = 0;
  /// Some family that has a glyph for the character.
  virtual std::optional<std::string> family_covering(char32_t code) const = 0;
};

/// What fontconfig knows. The first call starts indexing on another thread; only a query waits.
std::shared_ptr<const SystemFonts> installed_fonts();

}  // namespace weft::text
