/*
 * Picks lists of family names for a grapheme from fixed tables; whether a family is installed is
 * not checked here. route_of() and route_families() serve graphemes that go to a special font
 * first, while script_families() and general_families() serve those that need a fallback. The
 * returned spans view static arrays, so they stay valid for the whole run. A grapheme must not be
 * empty, because its first code point is read without a check.
 */
#include "weft/text/fonts/fallback.h"

#include <algorithm>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace weft::text {
namespace {

constexpr char32_t kTextSelector = 0xFE0E;
constexpr char32_t kEmojiSelector = 0xFE0F;

constexpr std::string_view kEmoji[] = {"Noto Color Emoji"};
constexpr std::string_view kMath[] = {"Noto Sans Math", "STIX Two Math", "DejaVu Math TeX Gyre"};
constexpr std::string_view kHebrew[] = {"Noto Sans Hebrew"};
constexpr std::string_view kArabic[] = {"Noto Sans Arabic", "Noto Naskh Arabic"};
constexpr std::string_view kDevanagari[] = {"Noto Sans Devanagari"};
constexpr std::string_view kBengali[] = {"Noto Sans Bengali"};
constexpr std::string_view kThai[] = {"Noto Sans Thai"};
constexpr std::string_view kKorean[] = {"Noto Sans CJK KR", "Noto Sans KR", "NanumGothic"};
constexpr std::string_view kCjk[] = {
    "Noto Sans CJK JP", "Noto Sans CJK SC",    "Noto Sans SC",       "Noto Sans JP",
    "Source Han Sans",  "WenQuanYi Micro Hei", "Droid Sans Fallback"};
constexpr std::string_view kGeneral[] = {
    "Noto Sans",      "DejaVu Sans",      "Noto Sans Symbols", "Noto Sans Symbols2",
    "Noto Sans Math", "DejaVu Sans Mono", "Noto Color Emoji",  "Noto Sans CJK JP"};
constexpr std::string_view kSystemMono[] = {"DejaVu Sans Mono", "Noto Sans Mono"};

constexpr std::pair<char32_t, char32_t> kMathLetters[] = {
    {0x2102, 0x2102}, {0x210A, 0x2113}, {0x2115, 0x2115},  {0x2119, 0x211D},
    {0x2124, 0x2124}, {0x2128, 0x2128}, {0x212C, 0x212D},  {0x212F, 0x2131},
    {0x2133, 0x2134}, {0x2145, 0x2149}, {0x1D400, 0x1D7FF}};

bool is_math_letter(char32_t code) {
  // The ranges are in rising order, so one comparison with the first start rejects all lower code
  // points: Latin `A`, 0x41, is below 0x2102 and ends here.
  return code >= kMathLetters[0].first && std::ranges::any_of(kMathLetters, [&](const auto& range) {
           return code >= range.first && code <= range.second;
         });
}

/// Whether it is a picture by nature, or made one by a skin tone or a joiner.
bool shows_as_emoji(std::u32string_view grapheme) {
  // A text selector anywhere in the grapheme wins. Otherwise one code point with the property is
  // enough: U+261D lacks it, but U+261D U+1F3FB counts through its skin tone.
  return !grapheme.contains(kTextSelector) && std::ranges::any_of(grapheme, [](char32_t code) {
    return u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_EMOJI_PRESENTATION) != 0;
  });
}

UScriptCode script_of(char32_t code) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(code), &status);
}

}  // namespace

Route route_of(std::u32string_view grapheme) {
  // A selector needs a base to act on, hence the size check. U+2764 U+FE0F is routed to Emoji,
  // while U+2764 alone gives None.
  if (grapheme.size() > 1 && grapheme.contains(kEmojiSelector)) return Route::Emoji;
  return is_math_letter(grapheme.front()) ? Route::Math : Route::None;
}

FamilyNames route_families(Route route) {
  switch (route) {
    case Route::Emoji: return kEmoji;
    case Route::Math: return kMath;
    case Route::None: break;
  }
  return {};
}

FamilyNames script_families(std::u32string_view grapheme) {
  if (shows_as_emoji(grapheme)) return kEmoji;
  // The first code point alone decides the script, so marks that follow it have no say. Hangul
  // also passes is_cjk(), and without its own case it would get the general CJK list.
  switch (script_of(grapheme.front())) {
    case USCRIPT_HEBREW: return kHebrew;
    case USCRIPT_ARABIC: return kArabic;
    case USCRIPT_DEVANAGARI: return kDevanagari;
    case USCRIPT_BENGALI: return kBengali;
    case USCRIPT_THAI: return kThai;
    case USCRIPT_HANGUL: return kKorean;
    default: return is_cjk(grapheme.front()) ? FamilyNames(kCjk) : FamilyNames();
  }
}

FamilyNames general_families() {
  return kGeneral;
}

FamilyNames system_mono_families() {
  return kSystemMono;
}

bool is_cjk(char32_t code) {
  const UScriptCode script = script_of(code);
  return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA ||
         script == USCRIPT_HANGUL || script == USCRIPT_BOPOMOFO;
}

}  // namespace weft::text
