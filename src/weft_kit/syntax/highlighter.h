#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "weft/core/span.h"
#include "weft_kit/syntax/scan/scan.h"
#include "weft_kit/tokens/kit.h"

// el::rich(sql, SyntaxTheme::from_kit(kit).spans(*highlight("sql", sql)))
namespace weft_kit::syntax {

/// A longer text is highlighted up to the last line break within this many bytes.
inline constexpr std::size_t kMaxTextBytes = 32768;

using Paint = std::variant<Syntax, Color>;

struct PaintedRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Paint paint{};

  bool operator==(const PaintedRange&) const = default;
};

/// In order, disjoint and on character boundaries. Shared with the thread's cache.
using Highlights = std::shared_ptr<const std::vector<PaintedRange>>;
using Language = std::optional<std::string_view>;

struct Highlighter {
  /// Replaces the built-in scanners. Its ranges may be in any order; bad ones are dropped.
  std::function<std::vector<PaintedRange>(Language, std::string_view text)> scanner{};
  /// Keeps the results of different scanners apart in the cache.
  std::uint64_t salt = 0;

  Highlights highlight(Language language, std::string_view text) const;
};

/// Cached, so a view may call it every time. An unknown language colours nothing.
Highlights highlight(Language language, std::string_view text);

struct SyntaxTheme {
  static SyntaxTheme from_kit(const Kit& kit);

  Color color(Syntax kind) const { return colors[static_cast<std::size_t>(kind)]; }
  /// `offset` is where the highlighted text begins in the one that the spans are for.
  std::vector<weft::Span> spans(std::span<const PaintedRange> ranges, std::size_t offset = 0) const;

  std::array<Color, 10> colors;
};

}  // namespace weft_kit::syntax
