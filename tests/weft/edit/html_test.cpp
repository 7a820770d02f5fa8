/*
 * Checks the HTML importer and exporter against each other: parse_html builds a Document,
 * serialize_html writes a byte range of one back, and most tests compare the rewritten markup with
 * the expected canonical form. Import tests feed malformed markup and check what is kept, while
 * the round-trip test starts from a Document and needs it back unchanged. Entity decoding and link
 * checks are tested on their own.
 */
#include "weft/edit/html/html.h"

#include <gtest/gtest.h>

namespace weft::edit::html {
namespace {

std::string to_html(const Document& document) {
  // The range counts bytes of the text, so zero to its size exports the whole document.
  return serialize_html(document, {0, document.text.size()});
}

TEST(Html, ImportKeepsTheSubsetItKnows) {
  // Each pair is raw input and the markup expected after import and export, so both directions
  // must agree for a case to pass.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" <p>\n a \t b</p>\n <DIV> c&nbsp; </div>d", "<p>a b</p><p>c\u00a0 </p><p>d</p>"},
      {"<h2>a</h2>b", "<p><strong>a</strong></p><p>b</p>"},
      {"<ul><li><p>a</p><p>b</p><ol><li>c</ol></ul>",
       "<ul><li>a</li><li>b</li><ol><li>c</li></ol></ul>"},
      {"<ul><li></li></ul>a", "<p>a</p>"},
      {"<p>a<br><br>b<br></p><p>c", "<p>a<br><br>b</p><p>c</p>"},
      {"a<br>\n<b>b</b>", "<p>a<br><strong>b</strong></p>"},
      {"<pre>\r\n<b>x</b>\r\n\ty<br>z\n</pre>", "<pre><code>x\n\ty\nz</code></pre>"},
      {"<b>a<pre>b", "<p><strong>a</strong></p><pre><code>b</code></pre>"},
      {"<b>a<span style='Font-Weight: 400'>b</span>c",
       "<p><strong>a</strong>b<strong>c</strong></p>"},
      {"<b style=font-weight:normal>a<span style='font-weight:700; font-style:oblique 5deg'>b",
       "<p>a<strong><em>b</em></strong></p>"},
      {"<u>a<i style='text-decoration:none'>b</i></u><span style='text-decoration:line-through'>c",
       "<p><u>a</u><em>b</em><s>c</s></p>"},
      {"<b><i>a</b>b</i></u>c", "<p><strong><em>a</em></strong>bc</p>"},
      {"<b/>a</b>b", "<p><strong>ab</strong></p>"},
      {"<a href=x>a<a href=' y '>b</a>c</a>",
       R"(<p><a href="x">a</a><a href="y">b</a><a href="x">c</a></p>)"},
      {"<a href=https://a.b/c>a</a>b", R"(<p><a href="https://a.b/c">a</a>b</p>)"},
      {"<a download href=https://a.b/>a</a>b", R"(<p><a href="https://a.b/">a</a>b</p>)"},
      {"<a href='javascript:alert(1)'>a</a><a href='java&Tab;script&colon;x'>b</a>", "<p>ab</p>"},
      {"<!doctype x><HEAD><title>t</title></head><!-- > -->a<script>b</SCRIPT >c<style>d",
       "<p>ac</p>"},
      {"a\x01\xff<img src=x> <b &amp; c", "<p>a\ufffd &lt;b &amp; c</p>"},
  };
  for (const auto& [html, expected] : cases) EXPECT_EQ(to_html(parse_html(html)), expected) << html;
}

TEST(Html, ImportIgnoresElementsNestedTooDeeply) {
  std::string html;
  for (int depth = 0; depth < 512; ++depth) html += "<span>";
  // The 512 open spans use up the allowed depth, so the first b is ignored and a stays plain.
  // Closing one span frees a level, which the second b takes, so b comes out strong.
  EXPECT_EQ(to_html(parse_html(html + "<b>a</span><b>b")), "<p>a<strong>b</strong></p>");
}

TEST(Html, ReferencesDecodeOnce) {
  // The output of one reference is not read again: &amp;lt; becomes &lt; and stops there, rather
  // than turning into a bracket.
  EXPECT_EQ(decode_entities("&amp;lt; &#65;&#x41;&#+65; &mdash;"), "&lt; AAA —");
  // Surrogates, values past U+10FFFF, signs before a missing number and unterminated names stay
  // exactly as written.
  const std::string_view unknown = "&#xD800; &#x110000; &#-1; &#; &nope; &lt &; &";
  EXPECT_EQ(decode_entities(unknown), unknown);
}

TEST(Html, OnlyKnownSchemesAreSafe) {
  for (std::string_view target :
       {"HTTPS://a", "mailto:a", "tel:1", "a/b:c", "#x", "?q=a:b", "page"}) {
    EXPECT_TRUE(is_safe_href(target)) << target;
  }
  for (std::string_view target :
       {"", " ", ":x", "file:///etc", "\x01Java\u2003Script:x", "data:,"}) {
    EXPECT_FALSE(is_safe_href(target)) << target;
  }
  EXPECT_FALSE(is_safe_href(std::string(70, 'a') + ":x"));
}

TEST(Html, DocumentsSurviveExportAndImport) {
  using enum BlockKind;
  Document document{base::WipingString("deep\nb<&>\nsoft\nc\nd\n\n\n x\n\"q\" pill")};
  document.blocks = {{OrderedList, 2}, {BulletList, 0},  {BulletList, 0},
                     {OrderedList, 3}, {OrderedList, 0}, {Paragraph},
                     {Code},           {Code},           {Quote}};
  document.soft_breaks = {2};
  // Marks overlap on purpose: bold 0 to 3 crosses code 1 to 4, and italic 26 to 30 ends inside the
  // pill at 28 to 32, so the exporter must split tags to keep them nested.
  document.marks = {{{MarkKind::Bold}, {0, 3}},
                    {{MarkKind::Code}, {1, 4}},
                    {Mark::link("https://a/?b=\"&c>"), {5, 9}},
                    {Mark::pill("a \"label\""), {28, 32}},
                    {{MarkKind::Italic}, {26, 30}}};
  document.normalize({});
  ASSERT_EQ(document.marks.size(), 5u);
  EXPECT_EQ(parse_html(to_html(document)), document) << to_html(document);
}

TEST(Html, ExportClipsToTheRange) {
  // The text is x, bold, an empty line and pill, starting at bytes 0, 2, 7 and 8. Range 4 to 10
  // thus takes "ld", the empty paragraph and "pi", and the cut pill comes out as plain text.
  const Document document =
      parse_html("<p>x<br><b>bold</b></p><p></p><p><span data-pill=p>pill</span>");
  EXPECT_EQ(serialize_html(document, {4, 10}), "<p><strong>ld</strong></p><p></p><p>pi</p>");
  EXPECT_EQ(serialize_html(document, {0, 2}), "<p>x</p>");
}

}  // namespace
}  // namespace weft::edit::html
