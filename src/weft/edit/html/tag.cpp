/*
 * Splits the inside of an HTML tag into a name and attributes, and works out which marks the
 * element puts on its content or takes off it. The take_ helpers read from a string_view passed by
 * reference and cut what they read off its front, so the view itself is the cursor. Tag::parse()
 * comes first; mark_changes() then reads the style and, through own_mark(), the name of the Tag it
 * made. The text given to parse() must outlive that Tag.
 */
#include "weft/edit/html/tag.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/number.h"
#include "base/one_of.h"
#include "base/scan.h"
#include "base/utf8.h"
#include "weft/edit/html/html.h"

namespace weft::edit::html {
namespace {

using base::is_one_of;
using base::take_while;
using base::ascii::is_space;

/// Removes the text up to and including `end`, and returns what came before it.
std::string_view take_through(std::string_view& text, char end) {
  // If `end` is missing, all of the text is taken, so an unclosed quote runs to the end of the
  // tag.
  const std::string_view taken = take_while(text, [end](char byte) { return byte != end; });
  if (!text.empty()) text.remove_prefix(1);
  return taken;
}

std::string_view take_word(std::string_view& text) {
  take_while(text, is_space);
  return take_while(text, [](char byte) { return !is_space(byte); });
}

struct Attribute {
  std::string_view name;
  std::string_view value;
};

/// Removes and returns the next attribute that has a value.
std::optional<Attribute> take_attribute(std::string_view& text) {
  const auto in_name = [](char byte) {
    return base::ascii::is_alnum(byte) || byte == '-' || byte == ':' || byte == '_';
  };
  // Each round returns an attribute or drops a name without a value: in `disabled href=x`,
  // `disabled` is followed by `h`, not `=`, so the next round finds `href`. Skipping to a name
  // byte first means that a returned name is never empty.
  while (!text.empty()) {
    take_while(text, [&](char byte) { return !in_name(byte); });
    const std::string_view name = take_while(text, in_name);
    take_while(text, is_space);
    if (!text.starts_with('=')) continue;
    text.remove_prefix(1);
    take_while(text, is_space);

    if (!text.starts_with('"') && !text.starts_with('\'')) {
      return Attribute{name, take_while(text, [](char b) { return !is_space(b) && b != '>'; })};
    }
    const char quote = text.front();
    text.remove_prefix(1);
    return Attribute{name, take_through(text, quote)};
  }
  return std::nullopt;
}

/// A final slash closes the tag unless it ends an unquoted value, as in `href=https://a.b/`.
bool closes_itself(std::string_view attributes) {
  if (!attributes.ends_with('/')) return false;
  while (const std::optional<Attribute> attribute = take_attribute(attributes)) {
    // In `href="a/"/` the quoted value leaves a slash behind, so the text isn't empty yet and the
    // tag does close itself.
    if (attributes.empty() && attribute->value.ends_with('/')) return false;
  }
  return true;
}

std::optional<Mark> own_mark(const Tag& tag) {
  if (is_one_of(tag.name, {"b", "strong"}) || tag.is_heading()) return Mark{MarkKind::Bold};
  if (is_one_of(tag.name, {"i", "em"})) return Mark{MarkKind::Italic};
  if (is_one_of(tag.name, {"u", "ins"})) return Mark{MarkKind::Underline};
  if (is_one_of(tag.name, {"s", "strike", "del"})) return Mark{MarkKind::Strike};
  if (tag.name == "code") return Mark{MarkKind::Code};
  if (tag.name == "a") {
    const std::optional<std::string> target = extract_attr(tag.attributes, "href");
    if (target && is_safe_href(*target)) return Mark::link(base::utf8::trim(*target));
  }
  if (tag.name == "span") {
    if (const auto label = extract_attr(tag.attributes, "data-pill")) return Mark::pill(*label);
  }
  return std::nullopt;
}

std::optional<bool> is_bold(std::string_view weight) {
  if (is_one_of(weight, {"bold", "bolder"})) return true;
  if (is_one_of(weight, {"normal", "lighter"})) return false;
  // `600` is bold and `500` is not; a word such as `inherit` gives no answer and changes nothing.
  if (const std::optional<float> number = base::parse_number<float>(weight)) return *number >= 600;
  return std::nullopt;
}

/// `property` and `value` are in lower case.
void apply_declaration(std::string_view property, std::string_view value, MarkChanges& changes) {
  const auto set = [&](MarkKind kind, bool on) {
    on ? changes.added.push_back({kind}) : changes.removed.push_back(kind);
  };
  if (property == "font-weight") {
    if (const std::optional<bool> bold = is_bold(take_word(value))) set(MarkKind::Bold, *bold);
  } else if (property == "font-style") {
    const std::string_view word = take_word(value);
    if (is_one_of(word, {"italic", "oblique", "normal"})) set(MarkKind::Italic, word != "normal");
  } else if (is_one_of(property, {"text-decoration", "text-decoration-line"})) {
    // Several words may stand together: `underline line-through` adds both marks, `none` removes
    // both, and words such as `dotted` do nothing.
    while (!value.empty()) {
      const std::string_view word = take_word(value);
      if (word == "underline" || word == "none") set(MarkKind::Underline, word != "none");
      if (word == "line-through" || word == "none") set(MarkKind::Strike, word != "none");
    }
  }
}

}  // namespace

Tag Tag::parse(std::string_view inside) {
  inside = base::utf8::trim(inside);
  Tag tag;
  // `/B` gives an end tag named `b`; `p/` gives the name `p` and leaves `/` as the attributes,
  // which makes it void. The trim above matters, since closes_itself() looks at the very last
  // byte.
  tag.is_end = !take_while(inside, [](char byte) { return byte == '/'; }).empty();
  tag.name = base::ascii::to_lower(
      take_while(inside, [](char byte) { return !is_space(byte) && byte != '/'; }));
  tag.attributes = inside;
  tag.is_void = closes_itself(inside) ||
                is_one_of(tag.name, {"hr", "col", "img", "wbr", "area", "base", "link", "meta",
                                     "embed", "input", "track", "source"});
  return tag;
}

bool Tag::is_heading() const {
  return is_one_of(name, {"h1", "h2", "h3", "h4", "h5", "h6"});
}

MarkChanges mark_changes(const Tag& tag) {
  MarkChanges changes;
  const std::string style =
      base::ascii::to_lower(extract_attr(tag.attributes, "style").value_or(""));
  // The views cut here point into `style`, so that string has to outlive the loop. `font-weight:
  // bold` yields the property `font-weight` and a value that still starts with a blank, which
  // take_word() skips.
  for (std::string_view rest = style; !rest.empty();) {
    std::string_view declaration = take_through(rest, ';');
    const std::string_view property = base::utf8::trim(take_through(declaration, ':'));
    apply_declaration(property, declaration, changes);
  }
  // The style has the last word, as in `<b style="font-weight: normal">`.
  std::optional<Mark> own = own_mark(tag);
  if (own && std::ranges::count(changes.removed, own->kind) == 0) {
    changes.added.push_back(std::move(*own));
  }
  return changes;
}

std::optional<std::string> extract_attr(std::string_view attributes, std::string_view name) {
  while (const std::optional<Attribute> attribute = take_attribute(attributes)) {
    // The first match wins. Entities are decoded only after the value has been cut out, so an
    // encoded quote can't end it early.
    if (base::ascii::equal_ignoring_case(attribute->name, name)) {
      return decode_entities(attribute->value);
    }
  }
  return std::nullopt;
}

bool is_safe_href(std::string_view target) {
  // Browsers skip blanks and controls inside a scheme, so they must not hide one here.
  std::string scheme;
  for (const base::utf8::Char c : base::utf8::Chars(target)) {
    if (base::utf8::is_white_space(c.code) || base::utf8::is_control(c.code)) continue;
    const char byte = target[c.offset];
    // `java script:` is gathered as `javascript` and refused, like other schemes outside this
    // list.
    if (byte == ':') return is_one_of(scheme, {"http", "https", "mailto", "tel"});
    // Before any colon, a byte that can't be in a scheme means an address without one, such as
    // `/a:b` or `#top`. Characters beyond ASCII end up here too, by their first byte.
    if (!base::ascii::is_alnum(byte) && byte != '+' && byte != '-' && byte != '.') return true;
    scheme += base::ascii::to_lower(byte);
  }
  // Without a colon, `page` is a relative address and passes; blank text doesn't.
  return !scheme.empty();
}

}  // namespace weft::edit::html
