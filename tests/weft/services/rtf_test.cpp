#include <span>
#include <string>

#include <gtest/gtest.h>

#include "base/code_page.h"
#include "weft/services/clipboard/rtf/to_html.h"

namespace weft::clipboard::rtf {
namespace {

using namespace std::literals;

struct Case {
  std::string_view rtf;
  std::string_view html;
};

void expect_cases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    const std::optional<std::string> html = to_html(c.rtf);
    ASSERT_TRUE(html) << c.rtf;
    EXPECT_EQ(*html, c.html) << c.rtf;
  }
}

TEST(RtfToHtml, ReadsWhatWordProcessorsPutOnTheClipboard) {
  const Case cases[] = {
      // As a small editor writes a selection with a font table and a generator.
      {"{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat{\\fonttbl{\\f0\\fnil\\fcharset0 "
       "Calibri;}}\r\n"
       "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
       "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 Plain \\b bold\\b0  and \\i italic\\i0 "
       ".\\par\r\n}",
       "<p>Plain <b>bold</b> and <i>italic</i>.</p>"},
      // As an office suite writes one: styles, document properties, runs in groups, \u with a
      // fallback byte.
      {"{\\rtf1\\ansi\\deff3\\adeflang1025{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New "
       "Roman;}}{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0\\snext0 Default Paragraph "
       "Style;}}{\\info{\\creatim\\yr2026\\mo12}{\\author Ann}}{\\*\\pgdsctbl{\\pgdsc0 Default;}}"
       "\\deftab709\n\\pard\\plain \\s0{\\ltrch\\loch Caf\\u233\\'e9 }{\\ul\\ltrch\\loch under}"
       "{\\ltrch\\loch  }{\\strike\\ltrch\\loch gone}\\par\n\\pard\\plain \\s0{\\b\\i both}\\par }",
       "<p>Café <u>under</u> <s>gone</s></p><p><b><i>both</i></b></p>"},
      // As a desktop's own editor writes one, ending without a paragraph mark.
      {"{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
       "{\\colortbl;\\red255\\green255\\blue255;}\n{\\*\\expandedcolortbl;;}\n"
       "\\pard\\tx566\\pardirnatural\\partightenfactor0\n\n\\f0\\fs24 \\cf0 Hello \\'96 "
       "\\'93world\\'94}",
       "<p>Hello – “world”</p>"},
      // Breaks: an empty paragraph keeps its line.
      {"{\\rtf1 a\\line b\\tab c\\par\\par d\\\nnext}",
       "<p>a<br>b\tc</p><p><br></p><p>d</p><p>next</p>"},
      // A table's rows are lines of cells between tabs, and hidden text stays hidden.
      {"{\\rtf1 \\trowd\\cellx100\\cellx200\\pard\\intbl A1\\cell\\pard\\intbl "
       "B1\\cell\\row\\trowd\\pard\\intbl A2\\cell\\cell C2\\cell\\row {\\v hidden}\\v x\\v0 y}",
       "<p>A1\tB1</p><p>A2\t\tC2</p><p>y</p>"},
      // Groups restore what they changed; \plain and the 0 forms turn formatting off.
      {"{\\rtf1 {\\b bold} plain {\\b\\i x\\plain y} \\ul u\\ulnone n \\uldb d\\ul0 \\strike "
       "s\\strike0}",
       "<p><b>bold</b> plain <b><i>x</i></b>y <u>u</u>n <u>d</u><s>s</s></p>"},
      // Elements nest: the one that ends first is closed and the other opened again.
      {"{\\rtf1 \\b a \\i b\\b0  c\\i0 }", "<p><b>a <i>b</i></b><i> c</i></p>"},
      // Text is escaped, and what RTF escapes is text.
      {"{\\rtf1 \\{x\\} \\\\ <a href=\"x\"> & 1 > 0}",
       "<p>{x} \\ &lt;a href=\"x\"&gt; &amp; 1 &gt; 0</p>"},
      {"{\\rtf1 \\emdash \\ldblquote q\\rdblquote \\lquote s\\rquote \\bullet a\\~b\\_c\\-d}",
       "<p>—“q”‘s’•a\u00A0b\u2011c\u00ADd</p>"},
      // Unicode: the fallback count, pairs, and numbers given as negative.
      {"{\\rtf1 \\uc0\\u8364 a{\\uc2\\u8364\\'80\\'80b}\\uc1\\u8364?c \\u-10179?\\u-8704?}",
       "<p>€a€b€c 😀</p>"},
      // Destinations that hold no text are left out, whatever they hold.
      {"{\\rtf1 {\\pict\\pngblip\\picw10 89504e470d0a}{\\*\\shppict{\\pict 00}}{\\*\\bkmkstart "
       "top}{\\header Page}{\\footnote note}{\\*\\unknowndest {\\b x}}text}",
       "<p>text</p>"},
      // Links, with a place in the page, and other fields as their result.
      {"{\\rtf1 See {\\field{\\*\\fldinst HYPERLINK \"https://example.com/?a=1&b=\\u8364?\" }"
       "{\\fldrslt {\\ul\\cf1 the site}}} now}",
       "<p>See <a href=\"https://example.com/?a=1&amp;b=€\"><u>the site</u></a> now</p>"},
      {"{\\rtf1 {\\field{\\*\\fldinst {\\rtlch HYPERLINK \\\\l \"intro\" \\\\o \"tip\"}}"
       "{\\fldrslt here}} and {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}}",
       "<p><a href=\"#intro\">here</a> and 3</p>"},
      // A link across paragraphs is one in each.
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"ab\" }{\\fldrslt x\\par y}}}",
       "<p><a href=\"ab\">x</a></p><p><a href=\"ab\">y</a></p>"},
  };
  expect_cases(cases);
}

TEST(RtfToHtml, DecodesBytesInTheDocumentsCodePage) {
  const Case cases[] = {
      {"{\\rtf1\\ansi\\ansicpg1252 \\'e9\\'80\\'9c}", "<p>é€œ</p>"},
      {"{\\rtf1\\ansi\\ansicpg1250 \\'e8\\'9a\\'b9}", "<p>čšą</p>"},
      {"{\\rtf1\\ansi\\ansicpg1257 \\'e0\\'fe}", "<p>ąž</p>"},
      {"{\\rtf1\\ansi\\ansicpg1251 \\'c4\\'e0}", "<p>Да</p>"},
      {"{\\rtf1\\mac \\'8e}", "<p>é</p>"},
      {"{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}", "<p>あ</p>"},
      // A font's own character set holds for its bytes, in the font table's either form.
      {"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}"
       "{\\f1\\fnil\\fcharset204{\\*\\panose 00}Calibri;}{\\f2\\fnil\\fcharset238 Arial;}}"
       "\\f1\\'cf\\'f0\\'e8 {\\f2\\'e8}\\'e8\\plain\\'e8\\par}",
       "<p>При čиè</p>"},
      {"{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;\\f1\\fnil\\cpg1253 Sym;}"
       "\\f1 \\'e1\\f0 \\'e1}",
       "<p>αá</p>"},
      // Raw bytes are read the same way, and a code page we don't know is taken for 1252.
      {"{\\rtf1\\ansi\\ansicpg99999 \xe9}", "<p>é</p>"},
      // Nothing is printed of control characters, whichever way they come.
      {"{\\rtf1\\uc0 a\\'07\\u0 \\'81b\\u31 c}", "<p>abc</p>"},
  };
  expect_cases(cases);
  EXPECT_FALSE(base::CodePage(99999).is_known());
  EXPECT_TRUE(base::CodePage(1250).is_known());
}

TEST(RtfToHtml, RefusesWhatIsNoRtfOrTooLargeOrTooDeep) {
  EXPECT_EQ(to_html(""), std::nullopt);
  EXPECT_EQ(to_html("plain text"), std::nullopt);
  EXPECT_EQ(to_html("{\\rtfx a}"), std::nullopt);
  EXPECT_EQ(to_html("{\\rtf1}"), "");

  std::string deep = "{\\rtf1 ";
  for (std::size_t i = 0; i < kMaxGroupDepth; ++i) deep += "{\\b ";
  EXPECT_EQ(to_html(deep + "x"), "<p><b>x</b></p>");
  EXPECT_EQ(to_html(deep + "{x"), std::nullopt);
  // Nesting counts inside what is skipped, too.
  EXPECT_EQ(to_html("{\\rtf1 {\\pict " + std::string(100'000, '{')), std::nullopt);

  std::string large = "{\\rtf1 " + std::string(kMaxRtfBytes - 8, 'a') + "}";
  EXPECT_TRUE(to_html(large));
  EXPECT_EQ(to_html(large + " "), std::nullopt);
  // Each "&" is five bytes of HTML: more than the clipboard keeps.
  EXPECT_EQ(to_html("{\\rtf1 " + std::string(kMaxRtfBytes - 8, '&') + "}"), std::nullopt);
}

TEST(RtfToHtml, ReadsHostileInputWithoutHarm) {
  const Case cases[] = {
      // Cut off: what was read is kept, and what was open is closed.
      {"{\\rtf1 {\\b cut", "<p><b>cut</b></p>"},
      {"{\\rtf1 a\\", "<p>a</p>"},
      {"{\\rtf1 a\\'4", "<p>a4</p>"},
      {"{\\rtf1 a\\'zz b", "<p>azz b</p>"},
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"https://t.example", ""},
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"https://t.example\"}{\\fldrslt cut",
       "<p><a href=\"https://t.example\">cut</a></p>"},
      // Text after the document's end is not the document's.
      {"{\\rtf1 a} b}", "<p>a</p>"},
      // Numbers past every bound.
      {"{\\rtf1\\uc0 \\u99999999999999 a\\u-99999 b\\u1114112 c}", "<p>\uFFFDa\uFFFDb\uFFFDc</p>"},
      {"{\\rtf1\\uc0 \\u-10179 x\\u-8704 y}", "<p>\uFFFDx\uFFFDy</p>"},
      {"{\\rtf1 {\\uc2147483647\\u65 abc\\par more}d}", "<p>Ad</p>"},
      {"{\\rtf1 \\b99999999999 x\\b-0 y\\uc-5\\u66 z}", "<p><b>x</b>yBz</p>"},
      // Binary data is never text, nor are the braces inside it groups.
      {"{\\rtf1 {\\*\\blipuid\\bin6 }{\\}{{}after}", "<p>after</p>"},
      {"{\\rtf1 a\\bin3 {}\\ b}", "<p>a b</p>"},
      {"{\\rtf1 a\\bin99999999999 {}}}}", "<p>a</p>"},
      // A switch is one letter, whatever follows the backslash.
      {"{\\rtf1\\ansi {\\field{\\*\\fldinst HYPERLINK \\\\\\'8a \"x\"}{\\fldrslt go}}}",
       "<p><a href=\"Š\">go</a></p>"},
      // Links go only where the sanitiser lets them; here they are written as given.
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK javascript:x(\\'22<>)}{\\fldrslt go}}}",
       "<p><a href=\"javascript:x(&quot;&lt;&gt;)\">go</a></p>"},
  };
  expect_cases(cases);
}

}  // namespace
}  // namespace weft::clipboard::rtf
