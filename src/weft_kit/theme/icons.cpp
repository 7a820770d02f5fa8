/*
 * Holds a set of line icons as SVG fragments and points a kit's icon table at them. They stroke
 * with currentColor, so they take the colour of the text around them.
 */
#include "weft_kit/theme/icons.h"

namespace weft_kit::ferrowmark {
namespace {

// Drawn on a smaller grid than the others, 12 instead of 16, with a heavier stroke.
constexpr Icon kCheck{
    "fwm-check",
    R"(<path d="M2.75 6.5L5 8.75L9.25 3.5" stroke="currentColor" stroke-width="1.6" )"
    R"(stroke-linecap="round" stroke-linejoin="round"/>)",
    12};
constexpr Icon kCheckSmall{
    "fwm-check-small",
    R"(<path d="M3.75 8.5L6.5 11.25L12.25 4.75" stroke="currentColor" stroke-width="1.25" )"
    R"(stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
constexpr Icon kChevronDown{
    "fwm-chevron-down",
    R"(<path d="M4.75 6.5L8 9.75L11.25 6.5" stroke="currentColor" stroke-width="1.25" )"
    R"(stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
// The down chevron mirrored about y = 8: 6.5 becomes 9.5 and the tip moves from 9.75 to 6.25.
// Change both together, as the table shows them as sort directions.
constexpr Icon kChevronUp{
    "fwm-chevron-up",
    R"(<path d="M4.75 9.5L8 6.25L11.25 9.5" stroke="currentColor" stroke-width="1.25" )"
    R"(stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
constexpr Icon kClose{
    "fwm-close",
    R"(<path d="M4.75 4.75L11.25 11.25M11.25 4.75L4.75 11.25" stroke="currentColor" )"
    R"(stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
// The same cross as kClose about the same centre, but 4.5 across instead of 6.5.
constexpr Icon kClear{
    "fwm-clear",
    R"(<path d="M5.75 5.75L10.25 10.25M10.25 5.75L5.75 10.25" stroke="currentColor" )"
    R"(stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
// The second path is left open and ends on the front sheet's right edge, x = 10.5, so the back
// sheet seems to lie behind. The space ending the second literal matters: without it "5.5 5.5"
// would run together and move the path's start.
constexpr Icon kCopy{
    "fwm-copy",
    R"(<rect x="2.5" y="5.5" width="8" height="8" rx="2" stroke="currentColor" )"
    R"(stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/><path d="M5.5 )"
    R"(5.5V4.5a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v4a2 2 0 0 1-2 2h-1" stroke="currentColor" )"
    R"(stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
// The handle starts about 4.6 from the centre, just past the radius of 4.5, so the strokes overlap
// without entering the lens.
constexpr Icon kSearch{
    "fwm-search",
    R"(<circle cx="7" cy="7" r="4.5" stroke="currentColor" stroke-width="1.25" )"
    R"(stroke-linecap="round" stroke-linejoin="round"/><path d="M10.25 10.25L13.5 13.5" )"
    R"(stroke="currentColor" stroke-width="1.25" stroke-linecap="round" )"
    R"(stroke-linejoin="round"/>)",
    16};
constexpr Icon kCircleX{
    "fwm-circle-x",
    R"(<circle cx="8" cy="8" r="6.25" stroke="currentColor" stroke-width="1.25" )"
    R"(stroke-linecap="round" stroke-linejoin="round"/><path d="M6 6L10 10M10 6L6 10" )"
    R"(stroke="currentColor" stroke-width="1.25" stroke-linecap="round" )"
    R"(stroke-linejoin="round"/>)",
    16};
constexpr Icon kDash{"fwm-dash",
                     R"(<path d="M4.5 8H11.5" stroke="currentColor" stroke-width="1.25" )"
                     R"(stroke-linecap="round" stroke-linejoin="round"/>)",
                     16};

}  // namespace

// Stores addresses, not copies, which stay valid because the constants have static storage. Fields
// not named here keep their earlier icons.
void round_icons(Icons& icons) {
  icons.check = &kCheck;
  icons.check_small = &kCheckSmall;
  icons.chevron_down = &kChevronDown;
  icons.chevron_up = &kChevronUp;
  icons.close = &kClose;
  icons.clear = &kClear;
  icons.copy = &kCopy;
  icons.search = &kSearch;
  icons.circle_x = &kCircleX;
  icons.dash = &kDash;
}

}  // namespace weft_kit::ferrowmark
