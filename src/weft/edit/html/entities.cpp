/*
 * Converts between characters and HTML character references in both directions. Decoding makes a
 * single pass and leaves a reference it can't resolve as written; escaping replaces just the four
 * characters that would end text or a double-quoted attribute value.
 */
#include <charconv>
#include <cstdint>

#include "base/utf8.h"
#include "weft/edit/html/html.h"

namespace weft::edit::html {
namespace {

constexpr std::size_t longest_name = 32;

struct NamedReference {
  std::string_view name;
  char32_t code;
};

constexpr NamedReference named_references[] = {
    {"lt", '<'},       {"LT", '<'},       {"gt", '>'},        {"GT", '>'},       {"amp", '&'},
    {"AMP", '&'},      {"quot", '"'},     {"QUOT", '"'},      {"apos", '\''},    {"nbsp", 0xA0},
    {"NBSP", 0xA0},    {"copy", 0xA9},    {"bull", 0x2022},   {"mdash", 0x2014}, {"ndash", 0x2013},
    {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"colon", ':'},
    {"Tab", '\t'},     {"NewLine", '\n'}, {"hellip", 0x2026},
};

std::optional<char32_t> numeric_reference(std::string_view digits) {
  const bool hexadecimal = digits.starts_with('x') || digits.starts_with('X');
  if (hexadecimal) digits.remove_prefix(1);
  // `from_chars` takes no plus sign, so one is stripped here.
  if (digits.starts_with('+')) digits.remove_prefix(1);

  std::uint32_t code = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, code, hexadecimal ? 16 : 10);
  const bool is_scalar = code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  // The whole string must be digits and name a Unicode scalar value: "x41" gives 0x41, while an
  // empty string, an overflow, "12a" and the surrogate "xD800" give nothing.
  if (error != std::errc() || stop != end || !is_scalar) return std::nullopt;
  return code;
}

std::optional<char32_t> reference(std::string_view name) {
  if (name.starts_with('#')) return numeric_reference(name.substr(1));
  for (const NamedReference& known : named_references) {
    // Names match exactly, case included: "lt" and "LT" are listed, "Lt" is not.
    if (known.name == name) return known.code;
  }
  return std::nullopt;
}

}  // namespace

std::string decode_entities(std::string_view text) {
  std::string decoded;
  for (std::size_t at; (at = text.find('&')) != text.npos;) {
    decoded += text.substr(0, at);
    text.remove_prefix(at + 1);
    // Searching 33 bytes allows a name of up to 32 before its semicolon, and keeps a lone "&" from
    // scanning the whole text.
    const std::size_t length = text.substr(0, longest_name + 1).find(';');
    const auto code = length == text.npos ? std::nullopt : reference(text.substr(0, length));
    base::utf8::append(decoded, code.value_or('&'));
    // Decoding goes on after the reference, so its result is not decoded again: "&amp;lt;" gives
    // "&lt;". With no match only the "&" is consumed.
    if (code) text.remove_prefix(length + 1);
  }
  return decoded += text;
}

void escape_html(std::string_view text, std::string& out) {
  for (char byte : text) {
    switch (byte) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += byte;
    }
  }
}

}  // namespace weft::edit::html
