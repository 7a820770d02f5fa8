#include <gtest/gtest.h>

#include "weft_kit/syntax/scan/scan.h"

namespace weft_kit::syntax::scan {
namespace {

/// Cases are written as their expected result: ‹k…› is a keyword. The other kinds are (s)tring,
/// (n)umber or constant, (c)omment, (t)ype, (f)unction, (p)roperty, (.) punctuation, (+) and (-).
constexpr std::string_view kOpen = "‹";
constexpr std::string_view kClose = "›";
constexpr std::string_view kKindLetters = "ksnctfp.+-";

std::string without_marks(std::string_view marked) {
  std::string text;
  while (!marked.empty()) {
    if (marked.starts_with(kOpen)) {
      marked.remove_prefix(kOpen.size() + 1);
    } else if (marked.starts_with(kClose)) {
      marked.remove_prefix(kClose.size());
    } else {
      text += marked.front();
      marked.remove_prefix(1);
    }
  }
  return text;
}

std::string with_marks(Lang lang, std::string_view text) {
  std::string marked;
  std::size_t done = 0;
  for (const Token& token : highlight(lang, text)) {
    marked.append(text.substr(done, token.start - done)).append(kOpen);
    marked += kKindLetters[static_cast<std::size_t>(token.kind)];
    marked.append(text.substr(token.start, token.end - token.start)).append(kClose);
    done = token.end;
  }
  return marked.append(text.substr(done));
}

void expect_cases(Lang lang, std::initializer_list<std::string_view> cases) {
  for (std::string_view marked : cases) EXPECT_EQ(with_marks(lang, without_marks(marked)), marked);
}

// clang-format off
TEST(Scanners, Sql) {
  using enum Syntax;
  EXPECT_EQ(highlight(Lang::Sql, "SELECT count(*) FROM t WHERE a = $1"),
            (std::vector<Token>{{0, 6, Keyword}, {7, 12, Function}, {12, 15, Punctuation},
                                {16, 20, Keyword}, {23, 28, Keyword}, {31, 32, Punctuation},
                                {33, 35, Property}}));
  expect_cases(Lang::Sql, {
      "‹kSelect› ‹tVARCHAR›‹.(›‹n255›‹.),› ‹nnull›‹.,› ‹fnow› ‹.()› größe",
      "‹s'it''s'› ‹s'a\\'› b ‹s'open\nstill›",
      "‹p\"a\\\"b\"›‹..›‹p`c`›",
      "‹p?›‹n1› ‹p:name› ‹p@var› ‹.:› ‹.$›",
      "a ‹.-› b ‹c-- rest›\n‹c/* a /* b */› c ‹c/*/ open›",
      "‹n1.5e-3› ‹n0x1E›‹.+›‹n1› ‹n1›‹...›‹n2›",
  });
}

TEST(Scanners, JavaScript) {
  expect_cases(Lang::JavaScript, {
      "‹kconst› x ‹.=› ‹n10› ‹./› ‹n2› ‹./› ‹n.5›",
      "‹kreturn› ‹s/a[/]\\/+c/gi›‹.;› ‹kthis› ‹./› a ‹./› b",
      "$foo‹..›‹fbar›‹.(›‹n1›‹.).›if ‹knew› ‹tDate›‹.()› ‹nMAX_SIZE› ‹tA›",
      "‹k@bound› ‹kclass› ‹tshape› ‹kfunction› ‹fname› ‹s'open›\n‹nNaN›",
      "‹c/* a /* b */› c‹.\f›d",
      "‹s`a›‹.${›b ‹.?› ‹s'}'› ‹.:› c‹.}›‹s\\${d}`›",
      "‹s`›‹.${›‹s`›‹.${›‹s`›‹.${›‹s`›‹.${›1‹.}›‹s`›‹.}›‹s`›‹.}›‹s`›‹.}›‹s`›",
      "‹kreturn› ‹.<›‹kdiv› ‹pid›‹.=›‹s\"a\"›‹.>›it's ‹.{›‹n1›‹.}<›‹tB›‹./></›‹kdiv›‹.>› ‹./› x ‹./›",
      "‹.<›‹kul›‹.>{›a ‹.&&› ‹.<›‹kli›‹.>›don't‹.</›‹kli›‹.>}</›‹kul›‹.>›",
      "a ‹.=› ‹.<›‹kp›‹.>›unclosed\n‹kconst› b ‹.=› a ‹.<›c",
  });
}

TEST(Scanners, TypeScript) {
  expect_cases(Lang::TypeScript, {
      "‹kfunction› ‹ff›‹.<›‹tT›‹.>(›x‹.:› ‹tstring›‹.)›",
      "‹kinterface› ‹tpoint› ‹.=› ‹.<›div‹.>›x",
  });
  expect_cases(Lang::Tsx, {
      "f ‹.=› ‹.<›‹tT›‹.,>(›x‹.)› ‹.=>› ‹n1›",
      "f ‹.=› ‹.<›‹tT› ‹kextends› ‹tU›‹.>(›x‹.)›",
      "f ‹.=› ‹.<›t‹.>(›x‹.):› ‹nnull›",
      "f ‹.=› ‹.<›‹kb›‹.>›(x) null‹.</›‹kb›‹.>›",
  });
}

TEST(Scanners, Json) {
  expect_cases(Lang::Json, {"‹.{›‹p\"a\"›\n ‹.:› ‹s\"b\"›‹.,› ‹p\"c\"›‹.:› ‹.[›‹n1›‹.,› ‹nnull›‹.]}›"});
}

TEST(Scanners, Rust) {
  expect_cases(Lang::Rust, {
      "‹fprintln!›‹.(›x‹.!=›y‹.)›",
      "‹kfn› ‹ff›‹.<›‹k'a›‹.>(›‹tu8›‹.)› ‹s'a'› ‹s'é'› ‹s'\\''› ‹sb'x'› ‹.'›",
      "‹sr#\"a\"b\"#› ‹sbr\"\\\"› r‹.#›raw ‹s\"two\nlines\"›",
      "‹c/* a /* b */ c */› d",
  });
}

TEST(Scanners, Swift) {
  expect_cases(Lang::Swift, {
      "‹k@main› ‹k#if› ‹kactor› ‹tjob› ‹.'›a‹.'› ‹nnil›",
      "‹s\"\"\"\n\"one\"\n\"\"\"› x",
  });
}

TEST(Scanners, Go) {
  expect_cases(Lang::Go, {
      "fmt‹..›‹fPrintln›‹.(›‹fNew›‹.(›‹s`a\\\nb\\`›‹.))› ‹niota›",
      "Name ‹tstring›\n‹tJob›‹.{›Size‹.:› ‹n1›‹.}›\n‹tNext› ‹.:=› ‹n2›",
  });
}

TEST(Scanners, Python) {
  expect_cases(Lang::Python, {
      "‹k@a.b›\n‹kdef› ‹fArea›‹.(›r‹.:› ‹tint›‹.):› a ‹.@›b ‹c# note›",
      "‹kclass› ‹tshape›‹.:› obj‹..›‹fmethod›‹.().›None ‹nNone› ‹nPI›",
      "‹sf'{{ ›‹.{›x‹.[›‹s\"}\"›‹.]› ‹.+› ‹n1›‹.}›‹s!'› ‹srb'{x}'› ‹sf'{open'›",
      "‹s'''a\n'b\\''''› c",
      "‹kmatch› x‹.:› ‹c# y›\nmatch ‹.=› ‹n3›",
  });
}

TEST(Scanners, Shell) {
  expect_cases(Lang::Shell, {
      "‹pFOO›‹.=›1 ‹fsudo› ‹fmake› a#b ‹n12› ‹.|› ‹fwc› ‹.>›out ‹c# note›",
      "‹fecho› ‹s\"›‹p$HOME›‹s/x $1\"› ‹s'$a'› ‹p${b:-c}$?› $",
      "‹kfor› f ‹kin› *.txt‹.;› ‹kdo› ‹.[› -f x ‹.];› ‹kdone›",
      "‹fcat› ‹.<<›‹sEOF› ‹.|› ‹fwc›\n‹s$a\n\tEOF\nEOF›\n‹fls›",
      "‹fcat› ‹.<<-›‹s 'E'›\n‹sa\n\tE›\n‹fcat› ‹.<<<› a\n‹fls›",
      "‹fa› ‹.$(›‹fb› ‹s')'› ‹c# )›\n‹.)› ‹.`›‹fc›‹.`› \\\n d\n\\\n‹fe›",
  });
}

TEST(Scanners, Css) {
  expect_cases(Lang::Css, {
      "a‹k:hover› ‹.{› ‹pcolor›‹.:› ‹n#fff› ‹k!important›‹.;› ‹pmargin›‹.:› ‹n-4px› ‹n10%› ‹.}›",
      "‹k@media› x ‹.{› ‹t.btn-a› ‹t#main›‹k::after› ‹.{› ‹pgap›‹.:› ‹fvar›‹.(›‹p--gap›‹.)› ‹.}}›",
      "‹c/* { */› a ‹.{› ‹pcontent›‹.:› ‹s'};'› ‹n.5em›",
  });
}

TEST(Scanners, Markup) {
  expect_cases(Lang::Markup, {
      "‹.<›‹ka› ‹phref›‹.=›‹s\"x>\"› ‹pb›‹.=›‹sc›‹.>›1 < 2 ‹n&amp;&#169;› & a; &;‹.</›‹ka›‹.>›",
      "‹.<›‹kstyle›‹.>›‹t.a›‹.{}</›‹kSTYLE›‹.>›.a",
      "‹.<›‹kscript›‹.>›‹klet› a‹.</›‹kscript›‹.>›let ‹.<›‹kscript›‹./>›let",
      "‹.<?›‹kxml›‹.?>›‹s<![CDATA[<a>]]>›‹c<!-- <open›",
  });
}

TEST(Scanners, Yaml) {
  expect_cases(Lang::Yaml, {
      "‹.---›\n‹pname›‹.:› ‹sa#b› ‹c# note›\n‹p\"on\"› ‹.:› ‹nYes›\n‹pratio›‹.:› ‹s1:2›",
      "‹.-› ‹.-› ‹pday›‹.:› ‹n2024-01-01›\n‹.-› ‹t&a› ‹t!b› ‹t*c›\n‹.-› ‹n-0x1F›",
      "‹pa›‹.:› ‹.[›‹n1›‹.,› ‹.{›‹pb›‹.:› ‹sc d›‹.}]›\n‹pe›‹.:› ‹sf, g]›",
      "‹.-› ‹pa›‹.:› ‹.|-› ‹c# c›\n    ‹sb: 1›\n\n   ‹s# d›\n  ‹pe›‹.:› ‹n~›",
  });
}

TEST(Scanners, Diff) {
  expect_cases(Lang::Diff, {"‹c--- a/x›\n‹c+++ b/x›\n‹c@@ -1 +1 @@›\n same\n‹----x›\r\n‹++++›"});
}
// clang-format on

TEST(Scanners, StopAtTheTokenLimitForGood) {
  std::string text;
  for (std::size_t count = 0; count < kMaxTokens - 1; ++count) text += "1 ";
  const auto tokens = highlight(Lang::Sql, text + "() 1 2");
  ASSERT_EQ(tokens.size(), kMaxTokens);
  EXPECT_EQ(tokens.back().end, text.size() + 2);
}

TEST(Scanners, KnowLanguagesByWholeNameInAnyCase) {
  EXPECT_EQ(lang_from_name("PostgreSQL"), Lang::Sql);
  EXPECT_EQ(lang_from_name("jsx"), Lang::JavaScript);
  for (const char* name : {"", " sql", "sql3"}) EXPECT_EQ(lang_from_name(name), std::nullopt);
}

}  // namespace
}  // namespace weft_kit::syntax::scan
