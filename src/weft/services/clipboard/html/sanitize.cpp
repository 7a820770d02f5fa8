/*
 * Copies HTML into a new string, leaving out the listed elements and the attributes that fail
 * their checks. The source is a view that shrinks from the front: text up to the next "<" is
 * copied, then one piece of markup is consumed by the handler that its first characters select.
 * Tags are parsed, filtered and written anew. A handler that finds no end for its piece answers
 * false, which stops the loop; what was already written stands.
 */
#include "weft/services/clipboard/html/sanitize.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "base/one_of.h"
#include "base/scan.h"
#include "base/utf8.h"
#include "base/wiping_string.h"
#include "weft/services/clipboard/html/html_values.h"

namespace weft::clipboard::html {
namespace {

namespace ascii = base::ascii;
using base::is_one_of;
using base::take_while;
using std::string_view;
constexpr auto npos = string_view::npos;

// These go with everything up to their closing tag, except a style element whose CSS raw_element
// finds inert. The lists are in lower case because names are lowered before they are compared.
constexpr string_view kDroppedWithContent[] = {
    "svg",    "xml",     "math",     "style",    "script",   "iframe",   "object",     "applet",
    "portal", "noembed", "noscript", "noframes", "template", "frameset", "fencedframe"};
// Only the tags themselves go, and what lies between them is processed as usual: "<form>hi</form>"
// leaves "hi".
constexpr string_view kDroppedTags[] = {"base",  "link",    "meta",     "form",
                                        "embed", "frame",   "param",    "title",
                                        "xmp",   "listing", "textarea", "plaintext"};
constexpr string_view kDroppedAttributes[] = {"srcdoc", "action", "http-equiv", "formaction"};
constexpr string_view kUrlAttributes[] = {
    "href", "xlink:href", "background", "poster",   "cite", "longdesc", "lowsrc", "dynsrc",
    "data", "codebase",   "ping",       "manifest", "icon", "profile",  "classid"};

bool is_name_char(char c) {
  return ascii::is_alnum(c) || c == '-' || c == ':' || c == '_';
}

// HTML doesn't count the vertical tab as a space. Here it becomes part of an attribute's name,
// which then fails the check on its characters.
bool is_tag_space(char c) {
  return ascii::is_space(c) && c != '\v';
}

/// Answers whether `end` was found.
bool skip_through(string_view& text, string_view end) {
  const std::size_t at = text.find(end);
  if (at != npos) text.remove_prefix(at + end.size());
  return at != npos;
}

struct Attribute {
  std::string name;
  /// As written, without its quotes.
  std::optional<string_view> value;

  bool is_safe() const {
    const bool well_named =
        std::ranges::all_of(name, [](char c) { return is_name_char(c) || c == '.'; });
    // The prefix covers event handlers such as onclick without listing them. The name was lowered
    // when read, so ONCLICK matches too.
    if (!well_named || name.starts_with("on") || is_one_of(name, kDroppedAttributes)) return false;
    const string_view text = value.value_or("");
    if (name == "src") return url_is_safe(text, DataImages::Allowed);
    if (name == "srcset") return srcset_is_safe(text);
    if (name == "style") return css_source_is_inert(text);
    return !is_one_of(name, kUrlAttributes) || url_is_safe(text, DataImages::Refused);
  }

  void write(std::string& out) const {
    (out += ' ') += name;
    if (!value) return;
    out += "=\"";
    // The value is still in source form, so an ampersand may begin a reference written there and
    // is left alone. A double quote can come from a value in single quotes: 'a"b' is written as
    // "a&quot;b".
    for (const char c : *value) {
      switch (c) {
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
      }
    }
    out += '"';
  }

  /// Consumes one from a text that is not empty. Nothing when its quotes are never closed.
  static std::optional<Attribute> read(string_view& text) {
    string_view name = take_while(
        text, [](char c) { return !is_tag_space(c) && c != '/' && c != '=' && c != '>'; });
    // Tag::read has already handled spaces, slashes and ">", so only a leading "=" gives an empty
    // name. Taking it as the name makes each call consume something, and is_safe then rejects it.
    if (name.empty()) {
      name = text.substr(0, 1);
      text.remove_prefix(1);
    }
    Attribute attribute{ascii::to_lower(name), std::nullopt};
    take_while(text, is_tag_space);
    if (!text.starts_with('=')) return attribute;

    text.remove_prefix(1);
    take_while(text, is_tag_space);
    if (text.starts_with('"') || text.starts_with('\'')) {
      const std::size_t close = text.find(text.front(), 1);
      if (close == npos) return std::nullopt;
      attribute.value = text.substr(1, close - 1);
      text.remove_prefix(close + 1);
    } else {
      attribute.value = take_while(text, [](char c) { return !is_tag_space(c) && c != '>'; });
    }
    return attribute;
  }
};

struct Tag {
  std::string name;
  /// The safe attributes, in their written form.
  std::string attributes{};
  bool self_closing = false;

  void write(std::string& out) const {
    ((out += '<') += name) += attributes;
    out += self_closing ? " />" : ">";
  }

  /// Consumes a tag from its name through its ">". Nothing when it never ends.
  static std::optional<Tag> read(string_view& text) {
    Tag tag{ascii::to_lower(take_while(text, is_name_char))};
    while (!text.empty()) {
      const char next = text.front();
      if (next == '>' || next == '/' || is_tag_space(next)) {
        text.remove_prefix(1);
        if (next == '>') return tag;
      } else if (const auto attribute = Attribute::read(text)) {
        if (attribute->is_safe()) attribute->write(tag.attributes);
      } else {
        break;
      }
      // Stays true only when the slash comes right before the ">": in "<br / >" the space resets
      // it.
      tag.self_closing = next == '/';
    }
    return std::nullopt;
  }
};

/// One pass over the source. Each step consumes a piece of markup, and answers false when that
/// piece never ends.
class Sanitizer {
 public:
  explicit Sanitizer(string_view source) : rest_(source) { out_.reserve(source.size()); }

  std::string run() && {
    do {
      out_ += take_while(rest_, [](char c) { return c != '<'; });
    } while (!rest_.empty() && markup());
    return std::move(out_);
  }

 private:
  bool markup() {
    rest_.remove_prefix(1);
    // Comments and CDATA come before the general "!" case because they may contain a ">" that
    // doesn't end them.
    if (rest_.starts_with("!--")) return comment();
    if (ascii::starts_with_ignoring_case(rest_, "![cdata[")) return skip_through(rest_, "]]>");
    if (rest_.starts_with('!') || rest_.starts_with('?')) return skip_through(rest_, ">");
    if (rest_.starts_with('/')) return closing_tag();
    if (at_letter()) return opening_tag();
    // A "<" that begins no markup is text: "a < b" becomes "a &lt; b".
    out_ += "&lt;";
    return true;
  }

  bool at_letter() const { return !rest_.empty() && ascii::is_alpha(rest_.front()); }

  bool comment() {
    rest_.remove_prefix(3);
    if (rest_.starts_with('>') || rest_.starts_with("->")) return skip_through(rest_, ">");
    for (std::size_t at = 0; (at = rest_.find('>', at)) != npos; ++at) {
      const string_view before = rest_.substr(0, at);
      if (before.ends_with("--") || before.ends_with("--!")) {
        rest_.remove_prefix(at + 1);
        return true;
      }
    }
    return false;
  }

  bool opening_tag() {
    const std::optional<Tag> tag = Tag::read(rest_);
    if (!tag) return false;
    if (is_one_of(tag->name, kDroppedWithContent)) return raw_element(*tag);
    if (!is_one_of(tag->name, kDroppedTags)) tag->write(out_);
    return true;
  }

  bool raw_element(const Tag& tag) {
    const std::size_t end = find_closing_tag(tag.name);
    if (end == npos) return false;
    const string_view content = rest_.substr(0, end);
    rest_.remove_prefix(end);
    if (!skip_through(rest_, ">")) return false;

    // The content was consumed above either way, so a refused sheet vanishes whole. The source's
    // closing tag is consumed too, and a new one is written.
    if (tag.name == "style" && !tag.self_closing && css_source_is_inert(content)) {
      tag.write(out_);
      (out_ += content) += "</style>";
    }
    return true;
  }

  std::size_t find_closing_tag(string_view name) const {
    for (std::size_t at = 0; (at = rest_.find("</", at)) != npos; at += 2) {
      const string_view after = rest_.substr(at + 2);
      if (!ascii::starts_with_ignoring_case(after, name)) continue;
      // "</styles>" doesn't close "style", since another name character follows. A match at the
      // very end of the text counts, and raw_element then finds no ">" and fails.
      if (after.size() == name.size() || !is_name_char(after[name.size()])) return at;
    }
    return npos;
  }

  bool closing_tag() {
    rest_.remove_prefix(1);
    if (!at_letter()) return skip_through(rest_, ">");
    // Read like an opening tag, so that a ">" inside a quoted attribute doesn't end it early. The
    // attributes are then discarded.
    const std::optional<Tag> tag = Tag::read(rest_);
    if (!tag) return false;
    if (!is_one_of(tag->name, kDroppedWithContent) && !is_one_of(tag->name, kDroppedTags)) {
      ((out_ += "</") += tag->name) += '>';
    }
    return true;
  }

  string_view rest_;
  std::string out_;
};

}  // namespace

std::string sanitize_html(string_view source) {
  std::string text(source.substr(0, base::utf8::floor_boundary(source, kMaxMarkupBytes)));
  // NUL bytes go before parsing, so that none can split a name and keep it from matching the
  // lists.
  std::erase(text, '\0');
  std::string sanitized = Sanitizer(text).run();
  // The sanitizer only viewed this copy, so the wipe has to wait until its run is over.
  base::wipe(text);
  return sanitized;
}

}  // namespace weft::clipboard::html
