/*
 * Feeds small pieces of markup to sanitize_html() and compares the text that comes back, byte for
 * byte. The first two tests run tables of pairs, one of whole snippets and one of link addresses
 * wrapped in an anchor, and name the failing source in the message. The last checks how much of an
 * overlong input is read.
 */
#include "weft/services/clipboard/html/sanitize.h"

#include <string>

#include <gtest/gtest.h>

namespace weft::clipboard::html {
namespace {

using namespace std::literals;

struct Case {
  // Views carry their length, so the source with a zero byte in its middle reaches the sanitiser
  // whole.
  std::string_view source;
  std::string_view sanitized;
};

TEST(SanitizeHtml, KeepsTextAndHarmlessMarkupAndDropsWhatCouldRunOrLoad) {
  // Expected markup is in the form the sanitiser writes: names in lower case, attribute values in
  // double quotes, and a ">" inside a value as "&gt;". Entities are decoded before a value is
  // judged, so "u&#114;l(" is refused just as "url(" is.
  const Case cases[] = {
      {"plain <b>bold</b> &amp; <I CLASS=x>lean</I>",
       "plain <b>bold</b> &amp; <i class=\"x\">lean</i>"},
      {"a < b", "a &lt; b"},
      {"<p onclick=\"steal()\" title='t'>x</p>", "<p title=\"t\">x</p>"},
      {"<script>alert(1)</script>after", "after"},
      {"<SCRIPT>alert(1)</SCRIPT >after", "after"},
      {"<script>var s = '</scripts>';</script>after", "after"},
      {"<iframe src=\"https://example.com\"></iframe>x", "x"},
      {"<svg><script>alert(1)</script></svg>x", "x"},
      {"<style>p { color: red }</style>x", "<style>p { color: red }</style>x"},
      {"<style>p { background: url(https://t.example/) }</style>x", "x"},
      {"<p style=\"color: red\">x</p>", "<p style=\"color: red\">x</p>"},
      {"<p style=\"background:url(//t.example)\">x</p>", "<p>x</p>"},
      {"<p style=\"background:u&#114;l(//t.example)\">x</p>", "<p>x</p>"},
      {"<p style=\"width: expression(alert(1))\">x</p>", "<p>x</p>"},
      {"<meta http-equiv=refresh content=0>x", "x"},
      {"<base href=\"https://t.example/\">x", "x"},
      {"<form action=\"https://t.example\"><input></form>", "<input>"},
      {"<!-- a comment -->x<!--->y", "xy"},
      {"<![CDATA[<script>]]>x", "x"},
      {"<?xml version=\"1.0\"?>x", "x"},
      {"<img src=\"data:image/png;base64,AAAA\" alt=a>",
       "<img src=\"data:image/png;base64,AAAA\" alt=\"a\">"},
      {"<br/>", "<br />"},
      {"<p title=\"a>b\">x</p>", "<p title=\"a&gt;b\">x</p>"},
      {"before\0after"sv, "beforeafter"},
      // What never ends takes the rest with it.
      {"kept <a href=\"https://example.com", "kept "},
      {"kept <!-- open", "kept "},
      {"kept <script>alert(1)", "kept "},
  };
  for (const auto& [source, sanitized] : cases) {
    EXPECT_EQ(sanitize_html(source), sanitized) << source;
  }
}

TEST(SanitizeHtml, KeepsOnlyLinksThatStayOnTheirSchemeAndHost) {
  const Case cases[] = {
      {"https://example.com/a", "https://example.com/a"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"relative/path?q=1#top", "relative/path?q=1#top"},
      {"/rooted", "/rooted"},
      {"javascript:alert(1)", ""},
      {" JavaScript:alert(1)", ""},
      {"java\tscript:alert(1)", ""},
      {"jav&#x61;script:alert(1)", ""},
      {"jav&#97script:alert(1)", ""},
      {"vbscript:msgbox", ""},
      {"data:text/html,<script>", ""},
      {"data:image/png;base64,AAAA", ""},
      // Two leading slashes of either kind name another host.
      {"//evil.example", ""},
      {"\\\\evil.example", ""},
      {"/\\evil.example", ""},
      {"\\/evil.example", ""},
  };
  for (const auto& [url, kept] : cases) {
    // The address goes in unescaped, so entities such as "&#x61;" are decoded as part of reading
    // the attribute.
    const std::string link = "<a href=\"" + std::string(url) + "\">x</a>";
    // An empty expectation means that the address was refused. The anchor and its text stay, and
    // the href alone is dropped.
    const std::string expected =
        kept.empty() ? "<a>x</a>" : "<a href=\"" + std::string(kept) + "\">x</a>";
    EXPECT_EQ(sanitize_html(link), expected) << url;
  }
}

TEST(SanitizeHtml, ReadsAtMostItsLimit) {
  std::string big(kMaxMarkupBytes + 100, 'a');
  // Plain letters come out one for one, so the size of the output is the number of bytes read: the
  // last 100 are cut.
  EXPECT_EQ(sanitize_html(big).size(), kMaxMarkupBytes);
}

}  // namespace
}  // namespace weft::clipboard::html
