#pragma once

#include <optional>

#include "weft_kit/builder.h"

namespace weft_kit {

/// A square of pulsing dots.
class Spinner : public Builder<Spinner> {
 public:
  explicit Spinner(float size) : size_(size) {}

  Spinner&& color(Color color) { return set(color_, color); }

  El build(const Kit& kit);

 private:
  float size_;
  std::optional<Color> color_;
};

}  // namespace weft_kit
