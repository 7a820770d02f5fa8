#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace weft::clipboard::rtf {

/// What is converted: larger RTF stays RTF alone.
inline constexpr std::size_t kMaxRtfBytes = 1U << 20;
/// Groups open at once. Writers nest a few levels; nothing real comes near this.
inline constexpr std::size_t kMaxGroupDepth = 256;

/// The text of an RTF document as HTML paragraphs, with its bold, italic, underlined and struck
/// runs and its links; fonts, colours, pictures and layout are left out. Nothing when the source
/// is no RTF, is larger than `kMaxRtfBytes`, nests deeper than `kMaxGroupDepth` or would give
/// more HTML than the clipboard keeps. A document cut off before its end gives what it holds.
/// Linear in the source; the HTML is for the clipboard's sanitiser like any other.
std::optional<std::string> to_html(std::string_view rtf);

}  // namespace weft::clipboard::rtf
