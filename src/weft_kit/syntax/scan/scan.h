#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "weft_kit/syntax/scan/token.h"

namespace weft_kit::syntax::scan {

/// Knows languages by name and by file extension, in any case.
std::optional<Lang> lang_from_name(std::string_view name);

/// The coloured parts of any text: in order, disjoint, not empty, on character boundaries, and at
/// most `kMaxTokens`. Neighbours of one kind are one token.
std::vector<Token> highlight(Lang lang, std::string_view text);

/// What the scanner finds, before the tokens that split a character are dropped.
std::vector<Token> scan_tokens(Lang lang, std::string_view text);
/// The same for `text`, an edit of `before`, for which the scanner found `found`. For SQL, only
/// the lines from the first that changed up to where the scan falls back into step are scanned.
std::vector<Token> rescan_tokens(Lang lang, std::string_view before, std::span<const Token> found,
                                 std::string_view text);
/// Drops the tokens that start or end inside a character.
std::vector<Token> on_characters(std::vector<Token> tokens, std::string_view text);

}  // namespace weft_kit::syntax::scan
