#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "weft/text/fonts/font_library.h"
#include "weft/text/request.h"

namespace weft::text {

/// The text's style as one span changes it: all that decides how its characters are shaped.
struct ResolvedStyle {
  /// What tells two styles of one text apart.
  struct Key {
    /// In points.
    float size = 0;
    FontAttributes attributes;
    bool mono = false;

    bool operator==(const Key&) const = default;
  };

  /// The letter spacing in pixels, with the tracking of the face that shapes the text.
  float spacing_for(const Face& face) const;

  Key key;
  float size_px = 0;
  float letter_spacing_px = 0;
  /// The size in points whose tracking applies; absent when tracking is off.
  std::optional<float> tracking_size;
  std::shared_ptr<FontStack> stack;
  FontSettings features;
  FontSettings variations;
  /// Of the stack's first face.
  std::shared_ptr<const Font> primary_font;
  Strut strut;
};

/// The distinct styles of one request. Style 0 is the text's own.
class StyleTable {
 public:
  explicit StyleTable(FontLibrary& fonts) : fonts_(fonts) {}

  void reset(const LayoutRequest& request);
  /// The position of the span's style, which is added if it is new.
  std::uint32_t add(const LayoutRequest& request, const Span& span);
  const ResolvedStyle& operator[](std::uint32_t index) const { return styles_[index]; }

 private:
  ResolvedStyle resolve(const LayoutRequest& request, ResolvedStyle::Key key);

  FontLibrary& fonts_;
  std::vector<ResolvedStyle> styles_;
  /// What style 0 was resolved from. The cells of a table nearly all share it.
  TextStyle base_;
  float scale_ = 0;
  std::uint64_t family_generation_ = 0;
};

}  // namespace weft::text
