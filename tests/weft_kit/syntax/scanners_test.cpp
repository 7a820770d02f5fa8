/*
 * Checks the scanner of each language, and then that scanning an edited text again gives what a
 * scan of the whole would. A language case is one string that is both input and expected result:
 * the marks are stripped, the bare text is scanned, and the marks are written back from the tokens
 * to be compared with the original. The rescan tests compare two token lists instead, over chosen
 * edits and over a long run of random ones.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "weft_kit/syntax/scan/scan.h"

namespace weft_kit::syntax::scan {
namespace {

/// Cases are written as their expected result: ‹k…› is a keyword. The other kinds are (s)tring,
/// (n)umber or constant, (c)omment, (t)ype, (f)unction, (p)roperty, (.) punctuation, (+) and (-).
constexpr std::string_view kOpen = "‹";
constexpr std::string_view kClose = "›";
// Indexed by the value of a token's kind, so the letters have to stay in the order of the Syntax
// enumerators.
constexpr std::string_view kKindLetters = "ksnctfp.+-";

std::string without_marks(std::string_view marked) {
  std::string text;
  while (!marked.empty()) {
    if (marked.starts_with(kOpen)) {
      // Takes the kind's letter along with the opening mark, so a mark without a letter would lose
      // the first byte of its text.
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
    // Text between tokens is copied bare. This relies on tokens that are in order and do not
    // overlap; otherwise the length subtracted here would wrap around.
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
  // Spelled out once without marks, to pin the byte offsets themselves. Neighbouring punctuation
  // makes one token, as "(*)" does from 12 to 15.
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
  // A slash divides after a value and opens a regular expression after "return". In the nested
  // templates the 1 of the fourth level stays bare, yet each brace and backtick still finds its
  // partner. An apostrophe in the text of an element opens no string, and an element left unclosed
  // does not swallow the line after it.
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
  // The last two cases begin alike, with a lower-case name in angle brackets and then "(x)". What
  // follows decides: a return type makes it a generic function, whose null is marked, and a
  // closing tag makes it an element, whose null is plain text.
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
  // "!" belongs to a macro's name but not in "x!=y", and "'a" is a lifetime until a second quote
  // makes it a character. A backslash in a raw string escapes nothing, and comments nest here.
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
  // A word before "(" is a function, even a capitalised one. "Size" before a colon is a field's
  // name and stays plain, but ":=" is no such colon, so "Next" is still marked as a type.
  expect_cases(Lang::Go, {
      "fmt‹..›‹fPrintln›‹.(›‹fNew›‹.(›‹s`a\\\nb\\`›‹.))› ‹niota›",
      "Name ‹tstring›\n‹tJob›‹.{›Size‹.:› ‹n1›‹.}›\n‹tNext› ‹.:=› ‹n2›",
  });
}

TEST(Scanners, Python) {
  // "@" is a decorator at the start of a line and an operator within one. A brace inside a nested
  // string does not end an f-string's field, and a field that never closes leaves the whole text a
  // string. "match" is a keyword only where it opens a block.
  expect_cases(Lang::Python, {
      "‹k@a.b›\n‹kdef› ‹fArea›‹.(›r‹.:› ‹tint›‹.):› a ‹.@›b ‹c# note›",
      "‹kclass› ‹tshape›‹.:› obj‹..›‹fmethod›‹.().›None ‹nNone› ‹nPI›",
      "‹sf'{{ ›‹.{›x‹.[›‹s\"}\"›‹.]› ‹.+› ‹n1›‹.}›‹s!'› ‹srb'{x}'› ‹sf'{open'›",
      "‹s'''a\n'b\\''''› c",
      "‹kmatch› x‹.:› ‹c# y›\nmatch ‹.=› ‹n3›",
  });
}

TEST(Scanners, Shell) {
  // The rest of a here-document's first line is still scanned as commands, before the body starts.
  // An indented end word closes the body after "<<-" but not after "<<", and "<<<" opens no body
  // at all. A line continued with a backslash keeps its place: "d" is still an argument, and "e"
  // still a command.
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
  // "#" starts a colour in a value and an id in a selector. The block of "@media" holds selectors
  // again rather than properties, and braces within comments or strings open and close nothing.
  expect_cases(Lang::Css, {
      "a‹k:hover› ‹.{› ‹pcolor›‹.:› ‹n#fff› ‹k!important›‹.;› ‹pmargin›‹.:› ‹n-4px› ‹n10%› ‹.}›",
      "‹k@media› x ‹.{› ‹t.btn-a› ‹t#main›‹k::after› ‹.{› ‹pgap›‹.:› ‹fvar›‹.(›‹p--gap›‹.)› ‹.}}›",
      "‹c/* { */› a ‹.{› ‹pcontent›‹.:› ‹s'};'› ‹n.5em›",
  });
}

TEST(Scanners, Markup) {
  // The contents of style and script are scanned in their own languages up to the closing tag,
  // whatever its case; a script that closes itself has no contents, so the "let" after it is
  // plain.
  expect_cases(Lang::Markup, {
      "‹.<›‹ka› ‹phref›‹.=›‹s\"x>\"› ‹pb›‹.=›‹sc›‹.>›1 < 2 ‹n&amp;&#169;› & a; &;‹.</›‹ka›‹.>›",
      "‹.<›‹kstyle›‹.>›‹t.a›‹.{}</›‹kSTYLE›‹.>›.a",
      "‹.<›‹kscript›‹.>›‹klet› a‹.</›‹kscript›‹.>›let ‹.<›‹kscript›‹./>›let",
      "‹.<?›‹kxml›‹.?>›‹s<![CDATA[<a>]]>›‹c<!-- <open›",
  });
}

TEST(Scanners, Yaml) {
  // "#" needs a space before it to open a comment, and a colon needs one after it to end a key, so
  // "1:2" is a string. A block scalar takes in each deeper line, even one that looks like a key or
  // a comment, and ends at "e", which is back at the column of "a".
  expect_cases(Lang::Yaml, {
      "‹.---›\n‹pname›‹.:› ‹sa#b› ‹c# note›\n‹p\"on\"› ‹.:› ‹nYes›\n‹pratio›‹.:› ‹s1:2›",
      "‹.-› ‹.-› ‹pday›‹.:› ‹n2024-01-01›\n‹.-› ‹t&a› ‹t!b› ‹t*c›\n‹.-› ‹n-0x1F›",
      "‹pa›‹.:› ‹.[›‹n1›‹.,› ‹.{›‹pb›‹.:› ‹sc d›‹.}]›\n‹pe›‹.:› ‹sf, g]›",
      "‹.-› ‹pa›‹.:› ‹.|-› ‹c# c›\n    ‹sb: 1›\n\n   ‹s# d›\n  ‹pe›‹.:› ‹n~›",
  });
}

TEST(Scanners, Diff) {
  // The first sign after the mark is the kind's letter, so the last two lines read "---x" and
  // "+++": a removed and an added line, not file headers like those at the top. The carriage
  // return stays outside the token.
  expect_cases(Lang::Diff, {"‹c--- a/x›\n‹c+++ b/x›\n‹c@@ -1 +1 @@›\n same\n‹----x›\r\n‹++++›"});
}
// clang-format on

TEST(Scanners, StopAtTheTokenLimitForGood) {
  std::string text;
  // One token short of the limit, so "()" takes the last place and the numbers after it get none.
  for (std::size_t count = 0; count < kMaxTokens - 1; ++count) text += "1 ";
  const auto tokens = highlight(Lang::Sql, text + "() 1 2");
  ASSERT_EQ(tokens.size(), kMaxTokens);
  EXPECT_EQ(tokens.back().end, text.size() + 2);
}

/// A text, and what replaces its bytes [start, end).
struct Edit {
  std::string_view name;
  std::string before;
  std::size_t start;
  std::size_t end;
  std::string_view typed;
};

std::string edited(const Edit& edit) {
  // Edits a copy, because the text before is still needed for the tokens that the rescan starts
  // from.
  return std::string(edit.before).replace(edit.start, edit.end - edit.start, edit.typed);
}

void expect_rescan_as_whole(Lang lang, std::string_view before, std::string_view after,
                            std::string_view name) {
  const std::vector<Token> found = scan_tokens(lang, before);
  // The old tokens come from a full scan of the text before, never from an earlier rescan, so a
  // mistake cannot carry over from one step to the next.
  EXPECT_EQ(rescan_tokens(lang, before, found, after), scan_tokens(lang, after)) << name;
}

// An edited text is scanned again from where it changed; whatever it ends up at must be what a
// scan of the whole gives.
TEST(Scanners, RescanAnEditAsIfScanningItWhole) {
  const std::string sql =
      "SELECT a, 'it''s' AS b -- note\n"
      "  FROM t /* block\n  comment */ WHERE c = $1\n"
      "  AND d = \"quoted\nname\" OR e IN (1, 2.5e-3)\n"
      "ORDER BY now () DESC;\n";
  std::string lines;
  for (int line = 0; line < 40; ++line) lines += sql;
  const std::size_t middle = lines.size() / 2;
  const std::size_t feed = lines.find('\n', middle);
  // Just past the line feed inside the comment, so that closing it there turns the rest of the old
  // comment back into code.
  const std::size_t block = lines.find("block") + 6;
  const std::size_t order = lines.find("ORDER") + 2;
  const std::vector<Edit> edits{
      {"a letter", lines, middle, middle, "x"},
      {"a letter at the start", lines, 0, 0, "x"},
      {"a letter at the end", lines, lines.size(), lines.size(), "x"},
      {"a quote that opens a string to the end", lines, middle, middle, "'"},
      {"a quote that closes one", "SELECT 'abc\n" + lines, 12, 12, "'"},
      {"a block comment opened", lines, middle, middle, "/*"},
      {"a block comment closed", lines, block, block, "*/"},
      {"a line comment", lines, feed - 3, feed - 3, "--"},
      {"a line feed taken out", lines, feed, feed + 1, ""},
      {"a line feed put in a word", lines, order, order, "\n"},
      {"a word that becomes a keyword", "SELECT selec\n" + lines, 12, 12, "t"},
      {"a line feed that splits off a keyword", "xselect 1\n" + lines, 1, 1, "\n"},
      {"a line replaced", lines, lines.rfind('\n', middle) + 1, feed + 1, "DELETE FROM x;\n"},
      {"everything", lines, 0, lines.size(), "SELECT 1"},
      {"into nothing", "", 0, 0, "SELECT 1\n"},
      {"the same text", lines, middle, middle, ""},
  };
  for (const Edit& edit : edits) {
    expect_rescan_as_whole(Lang::Sql, edit.before, edited(edit), edit.name);
  }

  // Other languages are scanned whole.
  const std::string python = "x = '''\nopen\n";
  expect_rescan_as_whole(Lang::Python, python, python + "'''\n", "python");

  // Typing at random, with what opens and closes strings and comments.
  const std::string_view pieces[] = {"x",  " ", "'", "\"", "/*", "*/",    "--",
                                     "\n", "(", "é", "$1", "`",  "1.5e+", "select"};
  // The seed is fixed, so a step that fails will fail again with the same text.
  std::mt19937 random(17);
  std::string text = lines;
  for (int step = 0; step < 400; ++step) {
    const std::size_t at = random() % (text.size() + 1);
    std::string next = text;
    if (random() % 4 == 0 && at < next.size()) {
      // Places and lengths are in bytes, so an edit can split an "é" in two; the two scans have to
      // agree on such texts as well.
      next.erase(at, std::min<std::size_t>(random() % 6 + 1, next.size() - at));
    } else {
      next.insert(at, pieces[random() % std::size(pieces)]);
    }
    expect_rescan_as_whole(Lang::Sql, text, next, "step " + std::to_string(step));
    text = std::move(next);
  }
}

TEST(Scanners, RescanUpToTheTokenLimit) {
  std::string text;
  // Two tokens a line make ten fewer than the limit, and the twelve of the first edit go over it
  // by two.
  for (std::size_t count = 0; count < kMaxTokens / 2 - 5; ++count) text += "1 +\n";
  // The edit adds tokens, so that the earlier ones at the end no longer fit.
  expect_rescan_as_whole(Lang::Sql, text, "1 + 2 + 3 + 4 + 5 + 6 + " + text, "over the limit");
  // The scan of the text before stopped at the limit, so its tokens end long before the text does
  // and cannot stand for all of it.
  expect_rescan_as_whole(Lang::Sql, text + text, "x" + text + text, "from a full scan");
  // Forty bytes are ten lines, so the text loses twenty tokens from its start.
  expect_rescan_as_whole(Lang::Sql, text, text.substr(40), "under it again");
}

TEST(Scanners, KnowLanguagesByWholeNameInAnyCase) {
  EXPECT_EQ(lang_from_name("PostgreSQL"), Lang::Sql);
  EXPECT_EQ(lang_from_name("jsx"), Lang::JavaScript);
  // The name is neither trimmed nor matched by its beginning, and an empty one names no language.
  for (const char* name : {"", " sql", "sql3"}) EXPECT_EQ(lang_from_name(name), std::nullopt);
}

}  // namespace
}  // namespace weft_kit::syntax::scan
