#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "weft/core/color.h"

namespace weft::theme {

/// The colours and numbers of a theme document, for one appearance. Immutable once loaded.
class Theme {
 public:
  static std::expected<Theme, std::string> from_json(std::string_view document, bool dark);

  const std::string& name() const { return name_; }
  bool dark() const { return dark_; }

  /// A role or palette colour, corrected by `for_blend` when the document names a backdrop.
  std::optional<Color> try_color(std::string_view name) const;
  /// For names fixed in code: an unknown one stops the program.
  Color color(std::string_view name) const;
  float num(std::string_view name) const;

 private:
  Theme() = default;

  std::string name_;
  std::map<std::string, Color, std::less<>> colors_;
  std::map<std::string, float, std::less<>> numbers_;
  std::optional<Color> backdrop_;
  bool dark_ = false;
};

/// Whether this thread's drawing target blends in sRGB space, as designers' tools do, and not in
/// linear light. Initially true.
bool blends_srgb();

/// Sets the thread's blend mode for as long as it lives.
class Scope {
 public:
  explicit Scope(bool srgb);
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();

 private:
  bool previous_;
};

/// The same colour with the alpha that, blended in linear light over `backdrop`, comes closest to
/// blending it in sRGB space.
Color srgb_equivalent(Color color, Color backdrop);
/// The colour to draw under the thread's blend mode.
Color for_blend(Color color, Color backdrop);

}  // namespace weft::theme
