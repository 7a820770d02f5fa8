#pragma once

// The small pieces that the playground's chrome is built of.

#include <optional>
#include <span>
#include <string>

#include "weft/core/icon.h"
#include "weft/el/el.h"
#include "weft/el/requests.h"
#include "weft/el/tok.h"
#include "weft/events/shortcut.h"

namespace weft::playground::view {

inline constexpr Icon CHEVRON_DOWN{
    "playground-chevron-down",
    R"(<path d="M5 6.75 8 9.75 11 6.75" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
inline constexpr Icon CHEVRON_LEFT{
    "playground-chevron-left",
    R"(<path d="M9.5 4 5.5 8 9.5 12" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
inline constexpr Icon CHEVRON_RIGHT{
    "playground-chevron-right",
    R"(<path d="M6.75 5 9.75 8 6.75 11" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
inline constexpr Icon SUN{
    "playground-sun",
    R"(<circle cx="8" cy="8" r="2.75" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M8 1.75V3M8 13v1.25M1.75 8H3M13 8h1.25M3.6 3.6l.85.85M11.55 11.55l.85.85M3.6 12.4l.85-.85M11.55 4.45l.85-.85" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/>)",
    16};
inline constexpr Icon GRID{
    "playground-grid",
    R"(<rect x="1" y="1" width="4" height="4" rx="1" fill="currentColor"/><rect x="7" y="1" width="4" height="4" rx="1" fill="currentColor"/><rect x="1" y="7" width="4" height="4" rx="1" fill="currentColor"/><rect x="7" y="7" width="4" height="4" rx="1" fill="currentColor"/>)",
    12};
inline constexpr Icon MOON{
    "playground-moon",
    R"(<path d="M13.25 9.5A5.5 5.5 0 0 1 6.5 2.75 5.5 5.5 0 1 0 13.25 9.5Z" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/>)",
    16};
inline constexpr Icon MOTION{
    "playground-motion",
    R"(<circle cx="10" cy="8" r="3.25" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M1.75 5.5H4.5M1.25 8H4M1.75 10.5H4.5" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/>)",
    16};

/// A 24-point square button with an icon that queues a copy of `request` at each press.
el::El icon_button(const tok::Neutrals& tokens, std::string key, const Icon& icon,
                   std::string label, bool active, bool dark, Request request);
/// "Space" for the space, a letter in upper case, any other character as itself.
std::string cap(char32_t character);
el::El keycap(const tok::Neutrals& tokens, std::string label);
/// A shortcut's keycaps as one text, such as "Ctrl+Shift+P".
std::string keycaps(const shortcuts::Shortcut& shortcut);
/// `text_muted` 45 % of the way to `bg`.
Color faint(const tok::Neutrals& tokens);

}  // namespace weft::playground::view
