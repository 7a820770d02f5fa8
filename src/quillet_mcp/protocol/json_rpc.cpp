/*
 * Reads JSON-RPC text into a document, sorts its messages by kind, and writes the text of results
 * and errors. Reader descends recursively over one shared position, at_; a failing step returns
 * false, which unwinds to document(), where the recorded problem becomes a ParseError. Message
 * keeps views into the parsed document, which must therefore outlive it. Ids travel as JSON text
 * from id_text on, and the writers paste them in unescaped.
 */
#include "quillet_mcp/protocol/json_rpc.h"

#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/utf8.h"
#include "quillet_core/json_text.h"

namespace quillet_mcp::protocol {
namespace {

// Bounds the recursion from value() through object() or array() and back, and so the stack it
// takes. The outermost container is at depth 0, so 64 nested arrays are read and a 65th is
// refused.
constexpr std::size_t deepest_nesting = 64;
/// A message takes a few dozen values, and a batch holds at most a hundred messages. A value of a
/// few bytes of text, such as `[]`, takes some 70 bytes once read, so without this bound a body's
/// document could take twenty times the body.
constexpr std::size_t kMostValues = 65'536;

/// A strict reading of RFC 8259 straight into a document, in one pass: every call has its body
/// read, so it costs a few instructions a byte. Strings must be valid UTF-8 and escapes whole
/// characters; a leading byte-order mark is skipped.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::expected<Json, RpcError> document() {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
    Json document;
    skip_space();
    if (value(document, 0)) {
      skip_space();
      if (at_ == text_.size()) return document;
      malformed();
    }
    return std::unexpected(RpcError{RpcError::Code::ParseError, std::move(problem_)});
  }

 private:
  bool value(Json& out, std::size_t depth) {
    if (at_ == text_.size()) return malformed();
    // Containers count as values and keys don't, so `[1,2]` counts three. The count runs over the
    // whole document, not one container.
    if (++values_ > kMostValues) {
      problem_ = fmt::format("JSON holds more than {} values", kMostValues);
      return false;
    }
    switch (text_[at_]) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't': return word("true", out, true);
      case 'f': return word("false", out, false);
      case 'n': return word("null", out, nullptr);
      default: return number(out);
    }
  }

  bool open(std::size_t depth) {
    if (depth < deepest_nesting) {
      ++at_;
      skip_space();
      return true;
    }
    problem_ = fmt::format("JSON nested more than {} levels deep", deepest_nesting);
    return false;
  }

  bool object(Json& out, std::size_t depth) {
    if (!open(depth)) return false;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    if (take('}')) return true;
    // Neither reading of a key given twice is taken.
    std::vector<std::string> repeated;
    do {
      skip_space();
      std::string key;
      if (at_ == text_.size() || text_[at_] != '"' || !string(key)) return malformed();
      skip_space();
      if (!take(':')) return malformed();
      skip_space();
      Json member;
      if (!value(member, depth + 1)) return false;
      const auto [slot, is_new] = members.try_emplace(std::move(key));
      // The later value takes the slot for now. Marking waits until all members are read, so that
      // a third value can't overwrite the mark: `{"a":1,"a":2}` ends with `a` discarded.
      if (!is_new) repeated.push_back(slot->first);
      slot->second = std::move(member);
      skip_space();
    } while (take(','));
    if (!take('}')) return malformed();
    for (const std::string& key : repeated) members[key] = Json(Json::value_t::discarded);
    return true;
  }

  bool array(Json& out, std::size_t depth) {
    if (!open(depth)) return false;
    out = Json::array();
    auto& elements = out.get_ref<Json::array_t&>();
    if (take(']')) return true;
    do {
      skip_space();
      // The element is read in place: what lies inside it grows only its own storage, so the
      // reference holds until the next emplace_back. A comma must be followed by a value, so
      // `[1,]` fails at the bracket.
      if (!value(elements.emplace_back(), depth + 1)) return false;
      skip_space();
    } while (take(','));
    return take(']') || malformed();
  }

  /// At the opening quote.
  bool string(std::string& out) {
    ++at_;
    while (true) {
      const std::size_t plain_from = at_;
      while (at_ < text_.size() && is_plain(text_[at_])) ++at_;
      out.append(text_, plain_from, at_ - plain_from);
      if (at_ == text_.size()) return malformed();
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '"') {
        ++at_;
        return true;
      }
      if (byte == '\\') {
        if (!escape(out)) return malformed();
      } else if (byte >= 0x80) {
        const base::utf8::Char c = base::utf8::decode_multibyte(text_, at_);
        if (!c.is_valid()) return malformed();
        out.append(text_, at_, c.size);
        at_ = c.end();
      } else {
        return malformed();  // A control character.
      }
    }
  }

  /// At the backslash.
  bool escape(std::string& out) {
    if (++at_ == text_.size()) return false;
    const char kind = text_[at_++];
    switch (kind) {
      case '"':
      case '\\':
      case '/': out += kind; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    char32_t code = 0;
    if (!hex4(code) || (code >= 0xDC00 && code < 0xE000)) return false;
    if (code >= 0xD800 && code < 0xDC00) {
      char32_t low = 0;
      if (!text_.substr(at_).starts_with("\\u")) return false;
      at_ += 2;
      if (!hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    base::utf8::append(out, code);
    return true;
  }

  // Moves on only when all four digits are good, so a failure is reported at the first of them.
  // `code` must come in as zero. at_ never passes the end, so the subtraction can't wrap.
  bool hex4(char32_t& code) {
    if (text_.size() - at_ < 4) return false;
    for (const char digit : text_.substr(at_, 4)) {
      const int value = base::ascii::hex_value(digit);
      if (value < 0) return false;
      code = code << 4 | static_cast<char32_t>(value);
    }
    at_ += 4;
    return true;
  }

  /// Integers are kept as such where 64 bits hold them, signed only when negative.
  bool number(Json& out) {
    const std::size_t start = at_;
    const bool negative = take('-');
    const std::size_t digits = at_;
    if (take('0')) {
      // No leading zeros.
    } else if (!skip_digits()) {
      return malformed();
    }
    bool is_integer = true;
    if (take('.')) {
      is_integer = false;
      if (!skip_digits()) return malformed();
    }
    if (take('e') || take('E')) {
      is_integer = false;
      if (!take('+')) take('-');
      if (!skip_digits()) return malformed();
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    // An integer that from_chars finds out of range falls through to the double below, as
    // 18446744073709551616 does, one past the unsigned limit.
    if (is_integer && negative) {
      std::int64_t integer = 0;
      if (std::from_chars(first, last, integer).ec == std::errc()) return out = integer, true;
    } else if (is_integer) {
      std::uint64_t integer = 0;
      if (std::from_chars(text_.data() + digits, last, integer).ec == std::errc()) {
        return out = integer, true;
      }
    }
    double number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (error == std::errc::result_out_of_range) {
      // Too small a number reads as the nearest there is; too large a one as nothing.
      number = std::strtod(std::string(first, last).c_str(), nullptr);
    } else if (error != std::errc() || end != last) {
      return malformed();
    }
    // Overflow shows here as infinity, as for 1e400, while 1e-400 has become zero and passes.
    // Going back to the start makes the message name the number's first byte.
    if (!std::isfinite(number)) {
      at_ = start;
      return malformed();
    }
    out = number;
    return true;
  }

  bool skip_digits() {
    const std::size_t from = at_;
    while (at_ < text_.size() && base::ascii::is_digit(text_[at_])) ++at_;
    return at_ > from;
  }

  template <class T>
  bool word(std::string_view name, Json& out, T value) {
    if (!text_.substr(at_).starts_with(name)) return malformed();
    at_ += name.size();
    out = value;
    return true;
  }

  bool take(char c) {
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }

  /// Printable ASCII but for the quote and the backslash.
  static bool is_plain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
  }

  // Returns false so that callers can return it directly. The first problem stays, so an outer
  // call that fails in turn can't replace the innermost position or the message about a limit.
  bool malformed() {
    if (problem_.empty()) problem_ = fmt::format("malformed JSON at byte {}", at_);
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t values_ = 0;
  std::string problem_;
};

}  // namespace

std::expected<Json, RpcError> parse_json(std::string_view text) {
  return Reader(text).document();
}

// The reference is to a part of `object` or to one shared null, so lookups can be chained without
// checks. A repeated key gives its discarded value, which is neither a string nor a number.
const Json& member(const Json& object, const char* key) {
  static const Json missing;
  const auto found = object.find(key);
  return found == object.end() ? missing : *found;
}

Message::Message(const Json& json)
    : id(id_text(member(json, "id"))), params(member(json, "params")) {
  if (member(json, "jsonrpc") != "2.0") return;
  if (id.size() > kMostIdBytes) {
    // An oversized id isn't echoed in the refusal. The size is that of the JSON text, quotes and
    // escapes included.
    id = "null";
    problem = "a request's id takes at most 4 KiB";
    return;
  }
  if (const Json& name = member(json, "method"); name.is_string()) {
    method = name.get_ref<const std::string&>();
    // No id at all makes a notification, and a string or integer id a request. An id that is there
    // but null, 1.5 or given twice reads as "null", passes neither test and leaves the message
    // invalid. The string "null" keeps its quotes, so it isn't mistaken for that.
    if (!json.contains("id")) kind = Kind::Notification;
    if (id != "null") kind = Kind::Request;
  } else if (json.contains("result") || json.contains("error")) {
    kind = Kind::Response;
  }
}

// Strings keep their quotes, so the ids 1 and "1" stay distinct where the text serves as a key.
std::string id_text(const Json& id) {
  return id.is_string() || id.is_number_integer() ? id.dump() : "null";
}

// Doubled braces are how fmt writes single ones. Id `7` and result `{}` give
// `{"id":7,"jsonrpc":"2.0","result":{}}`.
std::string result_message(std::string_view id, std::string_view result) {
  return fmt::format(R"({{"id":{},"jsonrpc":"2.0","result":{}}})", id, result);
}

std::string error_message(std::string_view id, const RpcError& error) {
  std::string message;
  quillet_core::append_json_string(message, error.message);
  return fmt::format(R"({{"error":{{"code":{},"message":{}}},"id":{},"jsonrpc":"2.0"}})",
                     std::to_underlying(error.code), message, id);
}

}  // namespace quillet_mcp::protocol
