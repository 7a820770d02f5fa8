// The application's line icons, drawn on a grid of 16.
#pragma once

#include "weft/core/icon.h"

// Joins adjacent string literals, so both arguments have to be literals, and an outline may be
// split over several. Nothing is put between the pieces: a split within a run of numbers needs its
// own space, while one before a command letter such as M does not. The name "key" becomes
// "qlt-key". The round caps matter to the outlines below that draw a dot as a very short line.
#define QLT_ICON(name, outline)                                      \
  weft::Icon{"qlt-" name,                                            \
             "<path d=\"" outline                                    \
             "\" stroke=\"currentColor\" stroke-width=\"1.25\" "     \
             "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>", \
             16}

namespace quillet::views::icons {

// Starts and ends at height 8.25, with the peak at 3 and the trough at 13 between them.
inline constexpr auto kActivity =
    QLT_ICON("activity", "M1.75 8.25H4.5L6.4 3L9.6 13L11.5 8.25H14.25");
// The body spans 2.5 to 13.5 across; the second piece starts on its top edge at (8, 5).
inline constexpr auto kAgent =
    QLT_ICON("agent",
             "M5 5h6a2.5 2.5 0 0 1 2.5 2.5v3.5a2.5 2.5 0 0 1 -2.5 2.5h-6a2.5 2.5 0 0 1 -2.5 "
             "-2.5v-3.5a2.5 2.5 0 0 1 2.5 -2.5z"
             "M8 5V2.5H6.5M6 8.5V10M10 8.5V10");
// The last stroke is only 0.1 long; its round caps turn it into the dot of the exclamation mark.
inline constexpr auto kAlert =
    QLT_ICON("alert",
             "M7.1 2.9a1.04 1.04 0 0 1 1.8 0L14 11.9a1 1 0 0 1-.9 1.5H2.9a1 1 0 0 1-.9-1.5z"
             "M8 6.25V9M8 11.1V11.2");
// The two arrows mirror each other about x = 8, so a change to one needs x replaced by 16 - x in
// the other.
inline constexpr auto kArrowLeft = QLT_ICON("arrow-left", "M13 8H3M7 4L3 8L7 12");
inline constexpr auto kArrowRight = QLT_ICON("arrow-right", "M3 8H13M9 4L13 8L9 12");
// The circle is two half arcs, because an SVG arc that ends where it starts draws nothing. The
// slash ends 4.2 from the centre on both axes, about 5.94 away, just inside the radius of 6.
inline constexpr auto kBan = QLT_ICON("ban",
                                      "M2 8a6 6 0 1 0 12 0a6 6 0 1 0 -12 0"
                                      "M3.8 3.8L12.2 12.2");
inline constexpr auto kCheck = QLT_ICON("check", "M3.25 8.5L6.5 11.75L12.75 4.5");
inline constexpr auto kCheckCircle = QLT_ICON("check-circle",
                                              "M2 8a6 6 0 1 0 12 0a6 6 0 1 0 -12 0"
                                              "M5.4 8.2L7.2 10L10.6 6.2");
inline constexpr auto kChevronDown = QLT_ICON("chevron-down", "M4.5 6.25L8 9.75L11.5 6.25");
// Left and right mirror each other about x = 8, as do the first and last pair below.
inline constexpr auto kChevronLeft = QLT_ICON("chevron-left", "M9.75 4.5L6.25 8L9.75 11.5");
inline constexpr auto kChevronRight = QLT_ICON("chevron-right", "M6.25 4.5L9.75 8L6.25 11.5");
inline constexpr auto kChevronsFirst =
    QLT_ICON("chevrons-first", "M4.75 4.5V11.5M11 4.5L7.5 8L11 11.5");
inline constexpr auto kChevronsLast =
    QLT_ICON("chevrons-last", "M11.25 4.5V11.5M5 4.5L8.5 8L5 11.5");
// The board's outline is left open from x = 5.5 to 10.5, exactly the width of the clip that fills
// the gap.
inline constexpr auto kClipboard =
    QLT_ICON("clipboard",
             "M5.5 3.25H5a1.75 1.75 0 0 0-1.75 1.75v7.25A1.75 1.75 0 0 0 5 14h6a1.75 1.75 0 0 0 "
             "1.75-1.75V5A1.75 1.75 0 0 0 11 3.25h-.5"
             "M6.5 2h3a1 1 0 0 1 1 1v0.75a1 1 0 0 1 -1 1h-3a1 1 0 0 1 -1 -1v-0.75a1 1 0 0 1 1 -1z");
// Both hands are one path that bends at the centre, (8, 8).
inline constexpr auto kClock = QLT_ICON("clock",
                                        "M2 8a6 6 0 1 0 12 0a6 6 0 1 0 -12 0"
                                        "M8 4.75V8L10.25 9.5");
inline constexpr auto kClose = QLT_ICON("close", "M4.5 4.5L11.5 11.5M11.5 4.5L4.5 11.5");
inline constexpr auto kCode =
    QLT_ICON("code", "M5.25 4.5L1.75 8L5.25 11.5M10.75 4.5L14.25 8L10.75 11.5");
// The frame runs from 2 to 14, so lines at 6 and 10 make three columns, each 4 wide.
inline constexpr auto kColumns =
    QLT_ICON("columns",
             "M4 2.5h8a2 2 0 0 1 2 2v7a2 2 0 0 1 -2 2h-8a2 2 0 0 1 -2 -2v-7a2 2 0 0 1 2 -2z"
             "M6 2.5V13.5M10 2.5V13.5");
// The rear sheet is an open path that starts on the front sheet's top edge at (5.5, 5.5) and ends
// on its right edge at (10.5, 10.5), so no line crosses the front sheet.
inline constexpr auto kCopy =
    QLT_ICON("copy",
             "M4.5 5.5h4a2 2 0 0 1 2 2v4a2 2 0 0 1 -2 2h-4a2 2 0 0 1 -2 -2v-4a2 2 0 0 1 2 -2z"
             "M5.5 5.5V4.5a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v4a2 2 0 0 1-2 2h-1");
// The top is a full ellipse; the base and the middle band are only the front halves.
inline constexpr auto kDatabase = QLT_ICON(
    "database", "M3 4a5 2 0 1 0 10 0a5 2 0 1 0-10 0v8a5 2 0 0 0 10 0V4M3 8a5 2 0 0 0 10 0");
// The same ring as in kInfo, but with the dot below the stem instead of above it.
inline constexpr auto kError = QLT_ICON("error",
                                        "M2 8a6 6 0 1 0 12 0a6 6 0 1 0 -12 0"
                                        "M8 4.9V8.5M8 10.9V11");
inline constexpr auto kEye = QLT_ICON(
    "eye",
    "M1.75 8C3 5.3 5.2 3.75 8 3.75S13 5.3 14.25 8C13 10.7 10.8 12.25 8 12.25S3 10.7 1.75 8z"
    "M6.1 8a1.9 1.9 0 1 0 3.8 0a1.9 1.9 0 1 0 -3.8 0");
// Repeats the outline of kEye, without the pupil, so the two have to change together to keep their
// shape.
inline constexpr auto kEyeOff = QLT_ICON(
    "eye-off",
    "M1.75 8C3 5.3 5.2 3.75 8 3.75S13 5.3 14.25 8C13 10.7 10.8 12.25 8 12.25S3 10.7 1.75 8z"
    "M3 13.25L13 2.75");
// Closing the path draws the slanted corner from (12.75, 5.75) to (9, 2); the second piece adds
// the fold beneath it.
inline constexpr auto kFile =
    QLT_ICON("file",
             "M9 2H5a1.75 1.75 0 0 0-1.75 1.75v8.5A1.75 1.75 0 0 0 5 14h6a1.75 1.75 0 0 0 "
             "1.75-1.75v-6.5z"
             "M9 2V5.75H12.75");
// The lines are 11, 7 and 3 long, all centred on x = 8.
inline constexpr auto kFilter = QLT_ICON("filter", "M2.5 4.25H13.5M4.5 8H11.5M6.5 11.75H9.5");
inline constexpr auto kFolder =
    QLT_ICON("folder",
             "M2 4.5A1.5 1.5 0 0 1 3.5 3H6L7.5 4.75h5A1.5 1.5 0 0 1 14 6.25v5.25a1.5 1.5 0 0 1-1.5 "
             "1.5h-9A1.5 1.5 0 0 1 2 11.5z");
inline constexpr auto kInbox =
    QLT_ICON("inbox",
             "M2 8.75L3.7 3.9A1.3 1.3 0 0 1 4.9 3h6.2a1.3 1.3 0 0 1 1.2.9L14 8.75v2.75a1.5 1.5 0 0 "
             "1-1.5 1.5h-9A1.5 1.5 0 0 1 2 11.5z"
             "M2 8.75H5.25L6.25 10.25H9.75L10.75 8.75H14");
inline constexpr auto kInfo = QLT_ICON("info",
                                       "M2 8a6 6 0 1 0 12 0a6 6 0 1 0 -12 0"
                                       "M8 7.5V11M8 5V5.1");
// The teeth start at (11, 5), a point on the shaft, so the strokes join. key_cell puts this icon
// in the badge for primary key columns.
inline constexpr auto kKey = QLT_ICON("key",
                                      "M2.5 10.75a2.75 2.75 0 1 0 5.5 0a2.75 2.75 0 1 0 -5.5 0"
                                      "M7.25 8.75L13 3M11 5L13 7");
inline constexpr auto kLink = QLT_ICON(
    "link",
    "M6.5 9.5L9.5 6.5M7 4.5L8 3.5a3.18 3.18 0 0 1 4.5 4.5L11.5 9M9 11.5L8 12.5A3.18 3.18 0 0 "
    "1 3.5 8L4.5 7");
// The shackle ends at y = 7, the top edge of the body.
inline constexpr auto kLock =
    QLT_ICON("lock",
             "M5 7h6a1.75 1.75 0 0 1 1.75 1.75v3.25a1.75 1.75 0 0 1 -1.75 1.75h-6a1.75 1.75 0 0 1 "
             "-1.75 -1.75v-3.25a1.75 1.75 0 0 1 1.75 -1.75z"
             "M5.25 7V5a2.75 2.75 0 0 1 5.5 0V7");
inline constexpr auto kMask =
    QLT_ICON("mask",
             "M3.75 4.5h8.5a2 2 0 0 1 2 2v3a2 2 0 0 1 -2 2h-8.5a2 2 0 0 1 -2 -2v-3a2 2 0 0 1 2 -2z"
             "M5 8H5.1M8 8H8.1M11 8H11.1");
// The slash runs past the ring on both sides, unlike the one in kBan, which stays inside.
inline constexpr auto kNull = QLT_ICON("null",
                                       "M3.5 8a4.5 4.5 0 1 0 9 0a4.5 4.5 0 1 0 -9 0"
                                       "M3 13L13 3");
inline constexpr auto kPencil = QLT_ICON(
    "pencil", "M2.75 13.25L3.4 10.3L10.6 3.1a1.6 1.6 0 0 1 2.3 2.3L5.7 12.6zM9.5 4.2L11.8 6.5");
inline constexpr auto kPlay = QLT_ICON("play", "M4.75 3L12.75 8L4.75 13z");
// The cord starts at y = 11.5, the lowest point of the body's arc: 7.5 plus the radius of 4.
inline constexpr auto kPlug =
    QLT_ICON("plug", "M6 2V5M10 2V5M4 5H12V7.5a4 4 0 0 1-8 0zM8 11.5V14.25");
inline constexpr auto kPlus = QLT_ICON("plus", "M8 3.25V12.75M3.25 8H12.75");
inline constexpr auto kRefresh =
    QLT_ICON("refresh", "M13.25 8.75a5.3 5.3 0 1 1-.75-3.55M13 2.25V5.5H9.75");
// The handle starts about 4.6 from the lens's centre at (7, 7), just outside its radius of 4.5.
inline constexpr auto kSearch = QLT_ICON("search",
                                         "M2.5 7a4.5 4.5 0 1 0 9 0a4.5 4.5 0 1 0 -9 0"
                                         "M10.25 10.25L13.5 13.5");
// The lower unit and its dot repeat the upper ones 6.5 further down.
inline constexpr auto kServer = QLT_ICON(
    "server",
    "M3.75 2.5h8.5a1.5 1.5 0 0 1 1.5 1.5v1.5a1.5 1.5 0 0 1 -1.5 1.5h-8.5a1.5 1.5 0 0 1 -1.5 "
    "-1.5v-1.5a1.5 1.5 0 0 1 1.5 -1.5z"
    "M3.75 9h8.5a1.5 1.5 0 0 1 1.5 1.5v1.5a1.5 1.5 0 0 1 -1.5 1.5h-8.5a1.5 1.5 0 0 1 -1.5 "
    "-1.5v-1.5a1.5 1.5 0 0 1 1.5 -1.5z"
    "M5 4.75H5.1M5 11.25H5.1");
inline constexpr auto kShield =
    QLT_ICON("shield", "M8 1.9L13 3.7V7.8C13 10.8 11 13 8 14.1C5 13 3 10.8 3 7.8V3.7z");
// Shares its outline with kShield and adds the tick.
inline constexpr auto kShieldCheck =
    QLT_ICON("shield-check",
             "M8 1.9L13 3.7V7.8C13 10.8 11 13 8 14.1C5 13 3 10.8 3 7.8V3.7z"
             "M5.9 8L7.4 9.5L10.2 6.3");
inline constexpr auto kStop = QLT_ICON("stop", "M4.5 4.5H11.5V11.5H4.5z");
// Uses the frame of kColumns; the upright starts at the header line, y = 6.25, so the header stays
// undivided.
inline constexpr auto kTable =
    QLT_ICON("table",
             "M4 2.5h8a2 2 0 0 1 2 2v7a2 2 0 0 1 -2 2h-8a2 2 0 0 1 -2 -2v-7a2 2 0 0 1 2 -2z"
             "M2 6.25H14M6.25 6.25V13.5");
inline constexpr auto kTerminal =
    QLT_ICON("terminal",
             "M3.75 2.5h8.5a2 2 0 0 1 2 2v7a2 2 0 0 1 -2 2h-8.5a2 2 0 0 1 -2 -2v-7a2 2 0 0 1 2 -2z"
             "M4.75 6L6.75 8L4.75 10M8.75 10.25H11.25");
inline constexpr auto kTrash = QLT_ICON(
    "trash",
    "M2.75 4.25H13.25M6 4.25V2.5H10V4.25M4 4.25L4.5 12.3A1.3 1.3 0 0 0 5.8 13.5h4.4a1.3 1.3 0 "
    "0 0 1.3-1.2L12 4.25M6.75 7V10.75M9.25 7V10.75");
// The frame stops at (14, 7) and (6.5, 13.5) to leave the lower right corner to the lens.
// summary_bar shows this icon for a view and kTable otherwise.
inline constexpr auto kView =
    QLT_ICON("view",
             "M14 7V4.5a2 2 0 0 0-2-2H4a2 2 0 0 0-2 2v7a2 2 0 0 0 2 2h2.5M2 6.25H14"
             "M8.9 11a2.1 2.1 0 1 0 4.2 0a2.1 2.1 0 1 0 -4.2 0"
             "M12.6 12.6L14.1 14.1");

}  // namespace quillet::views::icons

#undef QLT_ICON
