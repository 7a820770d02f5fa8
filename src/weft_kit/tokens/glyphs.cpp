/*
 * Defines the kit's icons as constants, each a name, a piece of SVG markup and a number; the
 * coordinates of each drawing lie between 0 and that number on both axes. Strokes use
 * currentColor, so they follow the colour in force where the icon is drawn. The neutral kit stores
 * the addresses of these objects, which therefore have to stay at namespace scope. The header's
 * extern declarations must be seen here, because a const object would otherwise be private to this
 * source file.
 */
#include "weft_kit/tokens/glyphs.h"

namespace weft_kit::glyphs {

using weft::Icon;

const Icon kCheck{
    "kit-check",
    R"(<path d="M3 7.17905L5.02703 8.85135L9 3.5" stroke="currentColor" stroke-width="1.5" )"
    R"(stroke-linecap="square"/>)",
    12};
const Icon kCheckSmall{
    "kit-check-small",
    R"(<path d="M3.53564 8.17857L6.39279 11.75L12.4642 4.25" stroke="currentColor" )"
    R"(stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
const Icon kChevronDown{
    "kit-chevron-down",
    R"(<path d="M5 6.5L8 9.5L11 6.5" stroke="currentColor" stroke-linecap="round" )"
    R"(stroke-linejoin="round"/>)",
    16};
// The same points as kChevronDown after a half turn about (8, 8), so swapping one for the other
// does not shift the icon.
const Icon kChevronUp{
    "kit-chevron-up",
    R"(<path d="M11 9.5L8 6.5L5 9.5" stroke="currentColor" stroke-linecap="round" )"
    R"(stroke-linejoin="round"/>)",
    16};
const Icon kCaretRight{"kit-caret-right", R"(<path d="M6 4L10 8L6 12V4Z"/>)", 16};
const Icon kTriangleDown{"kit-triangle-down", R"(<path d="M4 6H12L8 10.5L4 6Z"/>)", 16};
// The adjacent literals are joined as they stand. The space that ends a piece is part of the path:
// without it "5.422" and "6.41861" would run together.
const Icon kTriangleRight{
    "kit-triangle-right",
    R"(<path d="M6.75194 10.62376C6.41861 10.81816 6 10.57776 6 10.19186V5.8079C6 5.422 )"
    R"(6.41861 5.1816 6.75194 5.376L10.5096 7.56797C10.8404 7.76091 10.8404 8.23881 )"
    R"(10.5096 8.43175L6.75194 10.62376Z"/>)",
    16};
const Icon kClose{
    "kit-close",
    R"(<path d="M4.25 11.75L11.75 4.25M11.75 11.75L4.25 4.25" stroke="currentColor"/>)", 16};
// The rear sheet is an open path that stops where it meets the front sheet's edges, at (4.5, 4.5)
// and (11.5, 11.5), so no line shows through.
const Icon kCopy{"kit-copy",
                 R"(<path d="M4.5 4.5V2.5H13.5V11.5H11.5M2.5 4.5H11.5V13.5H2.5V4.5Z" )"
                 R"(stroke="currentColor"/>)",
                 16};
// The handle ends at 10.3454, the point at 45 degrees on a circle of radius 4.88889 around
// 6.88889.
const Icon kSearch{
    "kit-search",
    R"(<path d="M14 14L10.3454 10.3454M6.88889 11.7778C9.58889 11.7778 11.7778 9.58889 )"
    R"(11.7778 6.88889C11.7778 4.18889 9.58889 2 6.88889 2C4.18889 2 2 4.18889 2 6.88889C2 )"
    R"(9.58889 4.18889 11.7778 6.88889 11.7778Z" stroke="currentColor"/>)",
    16};
const Icon kLock{"kit-lock",
                 R"(<rect x="3.5" y="7" width="9" height="7" rx="1" stroke="currentColor"/><path )"
                 R"(d="M5.5 7V4.5a2.5 2.5 0 0 1 5 0V7M8 10v1.5" stroke="currentColor" )"
                 R"(stroke-linecap="round"/>)",
                 16};
const Icon kEye{"kit-eye",
                R"(<path d="M1 8s2.5-4.5 7-4.5S15 8 15 8s-2.5 4.5-7 4.5S1 8 1 8Z" )"
                R"(stroke="currentColor" stroke-linejoin="round"/><circle cx="8" cy="8" r="2" )"
                R"(stroke="currentColor"/>)",
                16};
const Icon kEyeOff{
    "kit-eye-off",
    R"(<path d="m2 2 12 12M6.2 3.7A8 8 0 0 1 8 3.5C12.5 3.5 15 8 15 8a13 13 0 0 1-2.4 )"
    R"(2.8M10.3 12.1a8 8 0 0 1-2.3.4C3.5 12.5 1 8 1 8a13 13 0 0 1 2.5-2.9M6.6 6.6a2 2 0 0 )"
    R"(0 2.8 2.8" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
const Icon kCircleX{
    "kit-circle-x",
    R"(<path d="M6 6L10 10M10 6L6 10" stroke="currentColor"/><circle cx="8" cy="8" r="6.5" )"
    R"(stroke="currentColor"/>)",
    16};
// The bar is centred on (10, 10) of a 20 grid.
const Icon kDash{"kit-dash", R"(<rect x="5" y="9.5" width="10" height="1"/>)", 20};
const Icon kSidebar{
    "kit-sidebar",
    R"(<rect x="2" y="3" width="12" height="10" rx="2" stroke="currentColor"/><path d="M6 )"
    R"(3.5V12.5" stroke="currentColor"/>)",
    16};

}  // namespace weft_kit::glyphs
