/*
 * Checks that the text caches save work without changing what is laid out or drawn. Most tests lay
 * out one request twice, once through the cache and once with cacheable off, and compare lines,
 * shaping and glyphs for exact equality. Others read cache_stats() to show that work was really
 * saved, since a cache that kept nothing would pass the comparisons too. Ending a commit is what
 * ages the kept layouts, so the number of commits between two steps decides what may still be
 * there. AgedCache is also driven directly, with stamps and costs chosen by hand.
 */
#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_fonts.h"
#include "support/allocation_counter.h"
#include "weft/text/aged_cache.h"
#include "weft/text/cursor.h"
#include "weft/text/hash.h"

namespace weft::text {
namespace {

constexpr std::string_view kSentence =
    "The quick brown fox jumps over the lazy dog, and back again.";

// GoogleTest makes a new fixture for each test, so the system starts with empty caches and the
// counts below start from zero.
class Caches : public testing::Test {
 protected:
  LayoutRef wrap(float width) { return system.layout_rich(kSentence, {}, kBody, 1, width); }
  // Nothing is laid out in between, so whatever the caches hold grows older by one with each turn.
  void commits(int count) {
    for (int i = 0; i < count; ++i) system.end_commit();
  }
  std::vector<GlyphQuad> draw_cached(const LayoutRef& layout, Emission emission = {}) {
    std::vector<GlyphQuad> quads;
    system.glyphs_in_band_cached(layout, emission, quads);
    return quads;
  }

  TextSystem system = app_text_system();
};

TEST_F(Caches, ANewWidthNeverShapesAgain) {
  const std::size_t narrow_lines = wrap(100)->lines().size();
  // The commit before each width makes the previous one old. The number of layouts stays at 1 all
  // the same, because a new width breaks text that is already shaped.
  for (const float width : {200, 300, 200}) {
    commits(1);
    EXPECT_LT(wrap(width)->lines().size(), narrow_lines);
    EXPECT_EQ(system.cache_stats().layouts, 1);
  }
  // Within one commit, both widths stay.
  const LayoutRef at_200 = wrap(200);
  // Layouts are compared by identity here: equal means the same object was handed out, and not
  // merely the same lines.
  EXPECT_NE(wrap(300), at_200);
  EXPECT_EQ(wrap(200), at_200);
  EXPECT_EQ(system.layout_count(), 1);
}

/// Everything a layout holds that could be drawn, so that two layouts can be told apart.
std::vector<float> features_of(const Layout& layout) {
  // The numbers are compared without a tolerance, so a kept layout has to match a fresh one to the
  // last bit.
  std::vector<float> features{layout.width(), layout.height()};
  for (const Line& line : layout.lines()) {
    features.insert(features.end(),
                    {static_cast<float>(line.text_start), static_cast<float>(line.text_end),
                     line.top, line.bottom, line.baseline, line.start_x(), line.advance,
                     line.trailing_whitespace, static_cast<float>(line.hard_break)});
    for (const LineItem& item : layout.items(line)) {
      features.insert(features.end(), {static_cast<float>(item.text_start), item.x, item.advance,
                                       item.space_stretch});
    }
  }
  return features;
}

// A solver measures a text at one width and then lays it out at a slightly different one.
TEST_F(Caches, AWidthThatBreaksTheSameWayReusesTheLayout) {
  std::string text;
  // One sentence in three ends its paragraph and the others are followed by two spaces, which
  // gives wrapped lines trailing whitespace. The long word after each has no place to break, so
  // narrow widths have to cut through it.
  for (int line = 0; line < 40; ++line) {
    text += std::string(kSentence) + (line % 3 ? "  " : "\n") + "unbreakablewordsthatrunon ";
  }
  const auto request = [&](float width, bool cacheable = true) {
    return LayoutRequest{.text = text,
                         .style = kBody,
                         .max_width = width,
                         .break_anywhere = true,
                         .cacheable = cacheable};
  };
  const LayoutRef measured = system.layout_keyed(request(300.01f));
  EXPECT_EQ(system.layout_keyed(request(300)), measured);
  EXPECT_EQ(system.layout_count(), 1);

  // Whichever layout is reused must be what breaking afresh gives, width after width.
  int reused = 0;
  LayoutRef before = measured;
  // The width falls from 299 to 40 in steps of 0.37 and climbs back to 298.63, so a reuse is tried
  // coming from a wider layout as well as from a narrower one.
  for (int step = -700; step < 700; ++step) {
    const float width = 40 + 0.37f * static_cast<float>(std::abs(step));
    const LayoutRef layout = system.layout_keyed(request(width));
    reused += layout == before;
    ASSERT_EQ(features_of(*layout), features_of(*system.layout_keyed(request(width, false))))
        << "at " << width;
    before = layout;
  }
  // Without this the loop would also pass if each of the 1,400 widths were broken afresh and
  // nothing were reused.
  EXPECT_GT(reused, 200);

  // Centred lines move with the width, so nothing else serves.
  const LayoutRequest centred{
      .text = text, .style = kBody, .max_width = 300, .align = Align::Center};
  LayoutRequest nudged = centred;
  nudged.max_width = 299.99f;
  EXPECT_NE(system.layout_keyed(centred), system.layout_keyed(nudged));
}

/// Where lines and their items point into the shaped text, and what a reuse of the width would
/// allow.
std::vector<double> structure_of(const Layout& layout) {
  const RewrapRange& rewrap = layout.rewrap();
  std::vector<double> structure{rewrap.fits, rewrap.wraps, rewrap.unwrapped};
  // Appends its arguments in the order given. The cast brings fields of several types into one
  // list that can be compared as a whole.
  const auto add = [&](auto... values) { (structure.push_back(static_cast<double>(values)), ...); };
  for (const Line& line : layout.lines()) {
    add(line.first_cluster, line.end_cluster, line.ascent, line.descent, line.line_height,
        line.rtl);
    for (const LineItem& item : layout.items(line)) {
      const ShapedRun& run = layout.run(item);  // Whole, its runs may span a line feed.
      add(item.first_cluster, item.end_cluster, item.level, layout.ink(item), run.font_size,
          run.level);
    }
  }
  return structure;
}

std::vector<GlyphQuad> drawn(TextSystem& system, const Layout& layout) {
  std::vector<GlyphQuad> quads;
  system.glyphs_for_layout(layout, {}, quads);
  return quads;
}

/// A long text after each of a few edits, and one that reads right to left.
struct EditedTexts {
  std::vector<std::string> ltr;
  std::vector<std::string> rtl;
};

// Gives four versions of each text, each edit made on top of the one before: the start, a line
// feed put in, a line feed taken out so that two paragraphs join, and a tail without a line feed.
EditedTexts edited_long_texts() {
  std::string ltr;
  for (int line = 0; line < 60; ++line) {
    ltr += std::to_string(line % 7) + std::string(kSentence) + (line % 5 ? "\n" : " שלום\r\n\n");
  }
  std::string rtl;
  for (int line = 0; line < 40; ++line) rtl += line % 9 ? "שלום עולם, hello world\n" : "abc\n";
  EditedTexts texts{{ltr}, {rtl}};
  // Searching from byte 1000 puts the edit well inside the text, with untouched paragraphs on both
  // sides of it.
  ltr.insert(ltr.find("fox", 1000), "red\n");
  rtl.insert(rtl.find("world", 300), "\nעולם ");
  texts.ltr.push_back(ltr);
  texts.rtl.push_back(rtl);
  ltr.erase(ltr.find('\n', 2000), 1);
  rtl.erase(rtl.find('\n', 500), 1);
  texts.ltr.push_back(ltr);
  texts.rtl.push_back(rtl);
  texts.ltr.push_back(ltr + "no line feed");
  texts.rtl.push_back(rtl + "אין");
  return texts;
}

// Long texts are shaped, and mostly broken, a paragraph at a time.
TEST_F(Caches, AnEditedLongTextComesOutAsIfShapedWhole) {
  const EditedTexts texts = edited_long_texts();
  const std::vector<Block> listed(70, Block{.kind = BlockKind::BulletList, .level = 2});
  struct Breaking {
    std::string_view name;
    bool rtl;
    std::optional<float> width;
    Align align = Align::Start;
    bool anywhere = false;
    std::span<const Block> blocks{};
    TextStyle style = kBody;
  };
  const std::vector<Breaking> cases{
      {"wrapped", false, 200},
      {"unwrapped", false, std::nullopt},
      {"unbounded", false, std::numeric_limits<float>::max()},
      {"anywhere", false, 37.5f, Align::Start, true},
      {"centred", false, 260, Align::Center},
      {"centred unwrapped", false, std::nullopt, Align::Center},
      {"justified", false, 180, Align::Justify},
      {"listed", false, 220, Align::Start, false, listed},
      {"fractional lines", false, 240, Align::Start, false, {}, {.line_height = 16.3f}},
      {"right to left", true, 120},
      {"right to left unwrapped", true, std::nullopt},
      {"right to left at the end", true, 120, Align::End},
      {"left unwrapped", true, std::nullopt, Align::Left},
  };
  const auto layout = [&](TextSystem& system, const Breaking& breaking, std::size_t edit,
                          bool cacheable) {
    const std::string& text = (breaking.rtl ? texts.rtl : texts.ltr)[edit];
    std::vector<Span> spans;
    // Spans begin at bytes 3, 153, 303 and so on, and at % 4 alternates between 3 and 1, so every
    // second one is italic. The offsets are fixed, so after an edit the same paragraph meets them
    // in another place, and the last span may end past the text.
    for (std::uint32_t at = 3; at < text.size(); at += 150) {
      spans.push_back({.start = at, .end = at + 90, .italic = at % 4 == 1});
    }
    return system.layout_keyed({.text = text,
                                .style = breaking.style,
                                .spans = spans,
                                .blocks = breaking.blocks,
                                .max_width = breaking.width,
                                .align = breaking.align,
                                .break_anywhere = breaking.anywhere,
                                .cacheable = cacheable});
  };

  // Each text system sees every edit, each in other settings, so that the paragraphs it kept
  // were broken otherwise.
  for (std::size_t first = 0; first < cases.size(); ++first) {
    TextSystem own = app_text_system();
    for (std::size_t edit = 0; edit < texts.ltr.size(); ++edit) {
      // With 13 settings and four edits, the system that starts at 8 uses settings 8, 9, 10 and
      // 11, and the one that starts at 12 goes on with 0, 1 and 2. Over the outer loop each
      // setting meets each edit once.
      const Breaking& breaking = cases[(first + edit) % cases.size()];
      const LayoutRef kept = layout(own, breaking, edit, true);
      const LayoutRef whole = layout(own, breaking, edit, false);
      EXPECT_EQ(features_of(*kept), features_of(*whole)) << breaking.name << " at edit " << edit;
      EXPECT_EQ(structure_of(*kept), structure_of(*whole)) << breaking.name << " at edit " << edit;
      EXPECT_TRUE(drawn(own, *kept) == drawn(own, *whole)) << breaking.name << " at edit " << edit;
    }
  }
}

/// Whether every item names a run of its layout that holds the item's clusters, and not a run
/// where the layout whose memory it took over had it.
bool items_lie_in_their_runs(const Layout& layout) {
  return std::ranges::all_of(layout.lines(), [&](const Line& line) {
    return std::ranges::all_of(layout.items(line), [&](const LineItem& item) {
      // The index has to be checked before the run is fetched with it, since a stale one may lie
      // past the end.
      if (item.run >= layout.run_count()) return false;
      const ShapedRun& run = layout.run(item);
      // A run counts its clusters from the start of its own shaping, while an item counts from the
      // start of the layout. If the shaping begins at cluster 100, a run over 0 to 20 may hold
      // items from 100 to 120.
      const std::uint32_t first = layout.shaping(item).first_cluster;
      return first + run.first_cluster <= item.first_cluster &&
             item.end_cluster <= first + run.end_cluster;
    });
  });
}

/// Spans over every word, as a highlighter would give, so that they move with the text.
std::vector<Span> words(std::string_view text) {
  std::vector<Span> spans;
  for (std::uint32_t at = 0; at < text.size();) {
    // Without another space or line feed the search gives npos, which the minimum turns into the
    // end of the text.
    const auto end =
        static_cast<std::uint32_t>(std::min(text.find_first_of(" \n", at), text.size()));
    // Two separators in a row leave an empty stretch, which gets no span. Italics depend on the
    // length alone: in "The quick" the first word has 3 bytes and is italic, the second has 5 and
    // is not. A word that an edit merely moves therefore keeps its style.
    if (end > at) spans.push_back({.start = at, .end = end, .italic = (end - at) % 3 == 0});
    at = end + 1;
  }
  return spans;
}

/// Mostly a keystroke near the last one, sometimes a line or a stretch taken out, and now and
/// then the last line, so that the text ends in a line feed, or a line after that.
void edit_on(std::string& text, int step, std::mt19937& random) {
  const std::string_view typed[] = {"x", " ", "\n", "word ", "שלום", "\n\n", "a\nb"};
  // The place moves on by 53 bytes a step and wraps at the end, where the + 1 allows typing after
  // the last byte. It counts bytes, so an edit can fall inside a Hebrew letter.
  const std::size_t at = std::min<std::size_t>(text.size(), step * 53 % (text.size() + 1));
  if (step % 10 == 4) {
    // Starting the search one byte before the last skips a line feed that ends the text, so
    // "a\nb\n" becomes "a\n". Where no earlier line feed is found, npos + 1 is 0 and the whole
    // text goes.
    text.erase(text.rfind('\n', text.size() - 2) + 1);
    return;
  }
  // Follows the step above, which left a line feed at the end: the new word starts a last line of
  // its own.
  if (step % 10 == 5 && text.ends_with('\n')) {
    text += "more";
    return;
  }
  // Of six equal chances, one takes out up to 79 bytes, one takes out the rest of a line, one
  // types at the end, and three type at the place worked out above.
  switch (random() % 6) {
    case 0: text.erase(at, std::min<std::size_t>(random() % 80, text.size() - at)); break;
    case 1:
      // Takes the line feed along, which joins this line to the next. On the last line there is
      // none to find, and nothing is erased.
      text.erase(at, text.find('\n', at) == text.npos ? 0 : text.find('\n', at) - at + 1);
      break;
    case 2: text += typed[random() % std::size(typed)]; break;
    default: text.insert(at, typed[random() % std::size(typed)]);
  }
}

// Typing on in one text: the paragraphs around an edit come from the last layout.
TEST_F(Caches, TypingOnInALongTextComesOutAsIfShapedWhole) {
  struct Setting {
    std::string_view name;
    std::optional<float> width;
    TextStyle style = kBody;
    bool rtl = false;
  };
  const std::vector<Setting> settings{
      {"wrapped", 200},
      {"unwrapped", std::nullopt},
      {"fractional lines", 240, {.line_height = 16.3f}},
      {"right to left", 120, kBody, true},
      {"right to left unwrapped", std::nullopt, kBody, true},
  };
  for (const Setting& setting : settings) {
    TextSystem own = app_text_system();
    std::string text;
    for (int line = 0; line < 50; ++line) {
      text += setting.rtl && line % 4 == 0 ? "שלום עולם, hello\n" : std::string(kSentence) + "\n";
    }
    // A fixed seed makes the same edits in each run, so the step named in a failure can be reached
    // again.
    std::mt19937 random(5);
    for (int step = 0; step < 60; ++step) {
      std::vector<Span> spans = words(text);
      // A span that comes or goes where the text stays the same, at either end.
      if (step % 10 == 7) spans.front().size = 20;
      if (step % 10 == 8) spans.back().weight = 700;
      const auto layout = [&](bool cacheable) {
        return own.layout_keyed({.text = text,
                                 .style = setting.style,
                                 .spans = spans,
                                 .max_width = setting.width,
                                 .cacheable = cacheable});
      };
      const LayoutRef kept = layout(true);
      const LayoutRef whole = layout(false);
      ASSERT_EQ(features_of(*kept), features_of(*whole)) << setting.name << " at step " << step;
      ASSERT_EQ(structure_of(*kept), structure_of(*whole)) << setting.name << " at step " << step;
      ASSERT_TRUE(drawn(own, *kept) == drawn(own, *whole)) << setting.name << " at step " << step;
      // Each keystroke is a commit of its own, so the layout the next one builds on comes from an
      // earlier commit.
      own.end_commit();
      edit_on(text, step, random);
    }
  }
}

// A key in a long text looks up only the paragraphs it touched; the rest are found by their place
// before or after the edit, however long the text.
TEST_F(Caches, AKeyInALongTextKeysOnlyTheParagraphsItTouched) {
  std::string script;
  for (int line = 0; line < 3000; ++line)
    script += std::to_string(line) + std::string(kSentence) + "\n";
  // Five bytes before a line feed near the middle, which is inside the word "again.". An edit here
  // touches one paragraph, and middle + 5 is the line feed itself.
  const std::size_t middle = script.find('\n', script.size() / 2) - 5;
  struct Edit {
    std::string_view name;
    std::function<void(std::string&, std::vector<Span>&)> apply;
    std::size_t keyed;
  };
  // The number is how many paragraphs may be looked up after the edit. A line feed splits one
  // paragraph into two new ones, and taking one out leaves a single joined paragraph. A letter
  // after the final line feed starts a paragraph, which is the one looked up.
  const std::vector<Edit> edits{
      {"a letter", [&](std::string& text, auto&) { text.insert(middle, "x"); }, 1},
      {"a line feed", [&](std::string& text, auto&) { text.insert(middle, "\n"); }, 2},
      {"a line feed taken out", [&](std::string& text, auto&) { text.erase(middle + 5, 1); }, 1},
      {"a letter at the end", [](std::string& text, auto&) { text += "x"; }, 1},
      {"a span in the middle",
       [&](std::string&, std::vector<Span>& spans) {
         // The first span after the middle is the first word of the next line, so a change of
         // weight alone, with the text untouched, has to be noticed.
         std::ranges::find_if(spans, [&](const Span& span) {
           return span.start > middle;
         })->weight = 700;
       },
       1},
      {"spans over the last three lines",
       [](std::string& text, std::vector<Span>& spans) {
         std::size_t from = text.size();
         // Steps back a line at a time. The byte before from is the line feed that ends the
         // previous line, so the search starts at from - 2 to pass over it.
         for (int line = 0; line < 3; ++line) from = text.rfind('\n', from - 2) + 1;
         for (Span& span : spans) span.italic = span.italic || span.start >= from;
       },
       3},
  };
  for (const Edit& edit : edits) {
    TextSystem own = app_text_system();
    std::string text = script;
    const auto layout = [&](const std::vector<Span>& spans, bool cacheable) {
      return own.layout_keyed(
          {.text = text, .style = kBody, .spans = spans, .max_width = 300, .cacheable = cacheable});
    };
    layout(words(text), true);
    // The line number at the front makes each paragraph different, so none can be found under
    // another's key. The final line feed adds no paragraph to the 3,000.
    EXPECT_EQ(own.cache_stats().keyed_paragraphs, 3000u);
    own.end_commit();
    std::vector<Span> spans = words(text);
    edit.apply(text, spans);
    // After an edit to the text the spans are worked out again, so that they move with the words.
    // An edit to the spans has already changed them, and doing this then would undo it.
    if (edit.name.find("span") == edit.name.npos) spans = words(text);
    const LayoutRef kept = layout(spans, true);
    // The count isn't a running total: it was 3,000 for the first layout and now tells of this one
    // alone.
    EXPECT_EQ(own.cache_stats().keyed_paragraphs, edit.keyed) << edit.name;
    const LayoutRef whole = layout(spans, false);
    EXPECT_EQ(features_of(*kept), features_of(*whole)) << edit.name;
    EXPECT_EQ(structure_of(*kept), structure_of(*whole)) << edit.name;
  }
}

// Typing on as an editor does, letting go of each layout once the next one is made, while one
// of them is held on to, as a node would.
TEST_F(Caches, ATextStackedOnAnEarlierOneComesOutAsIfShapedWhole) {
  struct Setting {
    std::string_view name;
    std::optional<float> width;
    TextStyle style = kBody;
    bool anywhere = false;
  };
  const std::vector<Setting> settings{
      {"wrapped", 200},
      {"unwrapped", std::nullopt},
      {"fractional lines", 240, {.line_height = 16.3f}},
      {"anywhere", 37.5f, kBody, true},
  };
  for (const Setting& setting : settings) {
    // Each setting has a text system to itself, so nothing kept from the setting before can be
    // picked up.
    TextSystem own = app_text_system();
    std::string text;
    for (int line = 0; line < 50; ++line)
      text += std::to_string(line) + std::string(kSentence) + "\n";
    std::mt19937 random(11);
    // One layout is held on to for a while, as a node would, and must not change meanwhile.
    LayoutRef held;
    std::vector<float> held_features;
    std::optional<std::uint64_t> previous;
    for (int step = 0; step < 80; ++step) {
      // The last line goes without spans, as plain text at the end of a script does.
      std::vector<Span> spans = words(text);
      // A text without any line feed gives npos here, and then all of its spans stay.
      std::erase_if(spans, [&](const Span& span) { return span.end > text.rfind('\n'); });
      if (step % 10 == 7) spans.front().size = 20;
      const auto request = [&](bool cacheable) {
        return LayoutRequest{.text = text,
                             .style = setting.style,
                             .spans = spans,
                             .max_width = setting.width,
                             .break_anywhere = setting.anywhere,
                             .cacheable = cacheable};
      };
      const LayoutRef kept = own.layout_keyed(request(true));
      const LayoutRef whole = own.layout_keyed(request(false));
      ASSERT_EQ(features_of(*kept), features_of(*whole)) << setting.name << " at step " << step;
      ASSERT_EQ(structure_of(*kept), structure_of(*whole)) << setting.name << " at step " << step;
      ASSERT_TRUE(items_lie_in_their_runs(*kept)) << setting.name << " at step " << step;
      // Drawn through the glyph cache, which knows layouts by address.
      std::vector<GlyphQuad> cached;
      own.glyphs_in_band_cached(kept, {}, cached);
      ASSERT_TRUE(cached == drawn(own, *whole)) << setting.name << " at step " << step;
      // Steps 3, 19, 35, 51 and 67 each take hold of a new layout and let the one before go. In
      // between, the held one lives through up to 16 edits.
      if (step % 16 == 3) {
        held = kept;
        held_features = features_of(*held);
      }
      if (held) {
        ASSERT_EQ(features_of(*held), held_features) << setting.name << " at step " << step;
      }

      // The last content is released after the new layout is made, so that layout could still
      // build on it. On the first step there is nothing to release.
      if (previous) own.release(*previous);
      // The key has to be taken before the edit below, while the text and spans are still those
      // that were laid out.
      previous = content_key(request(true));
      own.end_commit();
      // Typing at the end of the last line and taking it back, which leaves the start of what
      // that line was.
      if (step % 10 == 2) {
        // Step 2 adds "more" and step 3 leaves "mor". Step 4 then goes through edit_on(), which
        // takes the last line out.
        text += "more";
      } else if (step % 10 == 3) {
        text.pop_back();
      } else {
        edit_on(text, step, random);
      }
    }
  }
}

/// Where each of the text's paragraphs begins.
std::vector<std::size_t> paragraph_starts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  // A line feed at the very end starts no paragraph, so "a\nb\n" gives 0 and 2. An empty text
  // still has one paragraph, at 0.
  for (std::size_t at = text.find('\n'); at != text.npos && at + 1 < text.size();
       at = text.find('\n', at + 1)) {
    starts.push_back(at + 1);
  }
  return starts;
}

// A long text's layout is kept in chunks of paragraphs, and an edit makes a new one that shares
// the chunks it did not touch. Edits at the edges of paragraphs and chunks, and across chunks,
// read back as the layout of the whole text made afresh: its lines, shaping and glyphs, and the
// carets, hits and range boxes worked out from them.
TEST_F(Caches, EditsAtAndAcrossTheChunksOfALongTextComeOutAsIfShapedWhole) {
  std::string script;
  for (int line = 0; line < 1200; ++line) script += std::to_string(line) + " select a, b\n";
  const auto at_line = [](const std::string& text, std::size_t line) {
    // The starts are worked out anew on each call, so the place is right for the text as edited so
    // far. A line that isn't there makes at() throw.
    return paragraph_starts(text).at(line);
  };
  struct Edit {
    std::string_view name;
    std::function<void(std::string&)> apply;
  };
  // The edits add up on one text: 1,200 paragraphs become 1,201 with the line feed, 1,200 when two
  // are joined, 900 after the cut and 1,400 after the paste. The later cut leaves 200, and the
  // last edit brings back the whole script with a line at its end.
  const std::vector<Edit> edits{
      {"a letter in the first paragraph", [](std::string& text) { text.insert(1, "x"); }},
      {"a letter before the 128th line feed",
       [&](std::string& text) { text.insert(at_line(text, 128) - 1, "y"); }},
      {"a line feed where the second chunk begins",
       [&](std::string& text) { text.insert(at_line(text, 128), "\n"); }},
      {"two paragraphs joined across the chunks' edge",
       [&](std::string& text) { text.erase(at_line(text, 129) - 1, 1); }},
      {"three hundred lines taken out across chunks",
       [&](std::string& text) {
         text.erase(at_line(text, 100), at_line(text, 400) - at_line(text, 100));
       }},
      {"a paste of five hundred lines",
       [&](std::string& text) {
         text.insert(at_line(text, 300), script.substr(0, at_line(script, 500)));
       }},
      {"a letter after the last line feed", [](std::string& text) { text += "z"; }},
      {"the last line feed taken out", [](std::string& text) { text.erase(text.rfind('\n'), 1); }},
      {"a line feed at the end", [](std::string& text) { text += "\n"; }},
      {"a letter in the last paragraph",
       [](std::string& text) { text.insert(text.size() - 3, "w"); }},
      {"all but the first lines taken out",
       [&](std::string& text) { text.erase(at_line(text, 200)); }},
      {"a paste over everything", [&](std::string& text) { text = script + "end"; }},
  };
  // Texts are also laid out as an editor hands them over: held rather than copied, and named by
  // a revision that says where the edit lies, here a little wider than it is, as it may be; and
  // without spans, which would otherwise also tell where the texts differ.
  for (const auto& [width, named] :
       {std::pair{std::optional<float>(90), false}, std::pair{std::optional<float>(), false},
        std::pair{std::optional<float>(90), true}}) {
    TextSystem own = app_text_system();
    std::string text = script;
    std::vector<Span> spans;
    std::shared_ptr<const std::string> held;
    std::optional<TextRevision> revision;
    int named_edits = 0;
    const auto layout = [&](bool cacheable) {
      LayoutRequest request{
          .text = text, .style = kBody, .spans = spans, .max_width = width, .cacheable = cacheable};
      // The fresh layout gets neither revision nor owner. It is worked out from the text alone, so
      // a kept layout misled by its revision would differ from it.
      if (named && cacheable) {
        // Text and owner have to be the same string, since the owner is what keeps the bytes
        // alive.
        request.text = *held;
        request.revision = revision;
        request.text_owner = held;
      }
      return own.layout_keyed(request);
    };
    const auto name = [&](const std::string& was) {
      std::size_t prefix = 0;
      while (prefix < std::min(was.size(), text.size()) && was[prefix] == text[prefix]) ++prefix;
      std::size_t suffix = 0;
      // The suffix may not reach into the prefix. From "aa" to "aaa" the prefix takes both
      // letters, which leaves no room for a suffix, although the last letters match as well.
      while (suffix < std::min(was.size(), text.size()) - prefix &&
             was[was.size() - 1 - suffix] == text[text.size() - 1 - suffix]) {
        ++suffix;
      }
      const std::size_t start = prefix - std::min<std::size_t>(prefix, 2);
      const std::size_t end = std::min(suffix, std::size_t{3});
      // Every fourth names no edit, so the cache compares the text it holds.
      const std::uint64_t after = revision && ++named_edits % 4 != 0 ? revision->number : 0;
      // Says which stretch was replaced, as a start, a length before and a length after. From
      // "abcdef" to "abcXdef" prefix and suffix are both 3, so start is 1 and end is 3: from byte
      // 1, five bytes became six.
      revision =
          TextRevision{TextRevision::fresh(), after, start, was.size() - suffix + end - start,
                       text.size() - suffix + end - start};
      // A new string is made each time, because earlier layouts may still share the old one.
      held = std::make_shared<const std::string>(text);
    };
    const auto spans_of = [&](const std::string& of) {
      return named ? std::vector<Span>() : words(of);
    };
    spans = spans_of(text);
    name(text);
    // Held through all the edits below, so that its features can be compared again at the end.
    const LayoutRef first = layout(true);
    const std::vector<float> first_features = features_of(*first);
    for (const Edit& edit : edits) {
      own.end_commit();
      // The copy has to be taken before the edit, since the revision is worked out from the text
      // before and after.
      const std::string was = text;
      edit.apply(text);
      name(was);
      spans = spans_of(text);
      const LayoutRef kept = layout(true);
      const LayoutRef whole = layout(false);
      ASSERT_EQ(features_of(*kept), features_of(*whole)) << edit.name;
      ASSERT_EQ(structure_of(*kept), structure_of(*whole)) << edit.name;
      ASSERT_TRUE(items_lie_in_their_runs(*kept)) << edit.name;
      ASSERT_TRUE(drawn(own, *kept) == drawn(own, *whole)) << edit.name;
      // Around the edges of the first chunks and the end, where a lookup could take the wrong
      // paragraph.
      std::vector<std::size_t> places;
      for (const std::size_t line : {std::size_t{0}, std::size_t{127}, std::size_t{128},
                                     std::size_t{255}, std::size_t{256}}) {
        const std::vector<std::size_t> starts = paragraph_starts(text);
        if (line >= starts.size()) continue;
        for (const int step : {-2, -1, 0, 1}) {
          places.push_back(std::clamp<std::size_t>(starts[line] + step, 0, text.size()));
        }
      }
      places.push_back(text.size());
      for (const std::size_t place : places) {
        // Where a line wraps, one offset stands both at the end of a line and at the start of the
        // next. The affinity picks between them, so the two carets can differ.
        for (const Affinity affinity : {Affinity::Downstream, Affinity::Upstream}) {
          ASSERT_EQ(cursor_geometry(*kept, {place, affinity}, 1),
                    cursor_geometry(*whole, {place, affinity}, 1))
              << edit.name << " at " << place;
        }
        // The point comes from the fresh layout for both lookups. Taken from each layout's own
        // caret, two equal mistakes could cancel out.
        const Rect caret = cursor_geometry(*whole, {place}, 1);
        const Point inside{caret.x + 3, caret.y + caret.height / 2};
        ASSERT_EQ(cursor_from_point(*kept, inside), cursor_from_point(*whole, inside))
            << edit.name << " at " << place;
        for (const bool down : {false, true}) {
          ASSERT_EQ(move_line(*kept, place, down), move_line(*whole, place, down))
              << edit.name << " at " << place;
        }
        const std::size_t end = std::min(text.size(), place + 40);
        const auto boxes = [&](const Layout& of) {
          std::vector<float> out;
          // The range reaches up to 30 bytes back and 40 ahead. Most paragraphs here have at most
          // 17 bytes, so it crosses several of them. The check against 30 keeps the unsigned start
          // from wrapping.
          for (const RangeBox& box : range_boxes(of, place > 30 ? place - 30 : 0, end, false)) {
            out.insert(out.end(), {box.rect.x, box.rect.y, box.rect.width, box.rect.height,
                                   static_cast<float>(box.line)});
          }
          return out;
        };
        ASSERT_EQ(boxes(*kept), boxes(*whole)) << edit.name << " at " << place;
      }
    }
    // A stack is never written over: the first layout still reads as it did.
    EXPECT_EQ(features_of(*first), first_features);
    // Of the twelve edits more than five have to reuse chunks. Laying the whole text out again
    // each time would satisfy the comparisons but not this.
    EXPECT_GT(own.cache_stats().spliced_layouts, 5u);
  }
}

// A stacked layout hands its memory back when it is let go, which may be after its cache is gone.
TEST_F(Caches, ALongTextsLayoutOutlivesItsCache) {
  std::string text;
  for (int line = 0; line < 50; ++line)
    text += std::to_string(line) + std::string(kSentence) + "\n";
  const LayoutRequest request{.text = text, .style = kBody, .max_width = 200, .cacheable = true};
  LayoutRef kept;
  std::vector<float> expected;
  {
    TextSystem own = app_text_system();
    kept = own.layout_keyed(request);
    expected = features_of(*own.layout_keyed({.text = text, .style = kBody, .max_width = 200}));
    own.end_commit();
    // The first layout is still held when its text is edited and laid out again, so the edit has
    // to give a second layout beside it.
    text.insert(text.find('\n') + 1, "an edit ");
    const LayoutRef edited =
        own.layout_keyed({.text = text, .style = kBody, .max_width = 200, .cacheable = true});
    EXPECT_NE(edited.get(), kept.get());
  }
  // The text system is destroyed by now, and the string it was given has changed, yet the lines
  // still have to read as before.
  EXPECT_EQ(features_of(*kept), expected);
  // This drops the last reference with no cache left to take the memory back.
  kept.reset();
}

TEST_F(Caches, EverythingButColourMakesANewLayout) {
  const std::vector<Span> red{{.end = 1, .color = Color{1, 0, 0, 1}}};
  const std::vector<Span> plain{{.end = 1}};
  // The two differ in the colour of a span alone, so they share a layout, which counts as the
  // first of those added up at the end.
  EXPECT_EQ(system.layout_rich("ab", red, kBody, 1), system.layout_rich("ab", plain, kBody, 1));

  // Features and variations are given the same words, so a key has to tell which field they stand
  // in. The two named families likewise have to count as different.
  for (const TextStyle& style : std::vector<TextStyle>{{.family = Family::mono()},
                                                       {.family = Family::named("A")},
                                                       {.family = Family::named("B")},
                                                       {.size = 14},
                                                       {.weight = 500},
                                                       {.line_height = 30},
                                                       {.letter_spacing = 1},
                                                       {.italic = true},
                                                       {.optical_size = OpticalSize::off()},
                                                       {.features = "'tnum' 1"},
                                                       {.variations = "'tnum' 1"}}) {
    system.layout_rich("ab", plain, style, 1);
  }
  for (const Span& span : std::vector<Span>{{.end = 2},
                                            {.end = 1, .weight = 9},
                                            {.end = 1, .size = 9},
                                            {.end = 1, .mono = true},
                                            {.end = 1, .italic = true}}) {
    system.layout_rich("ab", {&span, 1}, kBody, 1);
  }
  const PillChip pill{0, 1};
  system.layout_keyed({.text = "ab", .style = kBody, .scale = 2, .spans = plain});
  system.layout_keyed({.text = "ab", .style = kBody, .spans = plain, .pills = {&pill, 1}});
  system.layout_keyed({.text = "ab", .style = kBody, .spans = plain, .break_anywhere = true});
  // One shared layout, eleven styles, five spans and three requests with another scale, a pill or
  // other breaking: 1 + 11 + 5 + 3 = 20.
  EXPECT_EQ(system.layout_count(), 20);
}

TEST(TextKeys, EveryByteAndItsPlaceTell) {
  // Long enough for the lanes that take a long text's words, with a tail after them.
  std::string base(75, 'a');
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<char>('a' + i % 26);
  // Zero bytes at the end have to count. A hash that padded its last word with zeros and left out
  // the length would give the first three texts one key.
  std::vector<std::string> texts{"",   std::string(1, '\0'), std::string(2, '\0'),
                                 base, base + '\0',          base.substr(0, 74)};
  // These are places at the start, the end and the inside of 8-byte words and 32-byte stretches,
  // and in the 11 bytes left over after 64. Flipping one bit at each has to change the key.
  for (const std::size_t at : {0uz, 7uz, 8uz, 31uz, 32uz, 40uz, 63uz, 64uz, 74uz}) {
    std::string changed = base;
    changed[at] ^= 1;
    texts.push_back(changed);
  }
  // The same words in other lanes, and in another order.
  std::string swapped = base;
  // Exchanges the first two 8-byte words, "abcdefgh" and "ijklmnop". The rotation below exchanges
  // the first two stretches of 32 bytes, which differ because the letters repeat after 26.
  std::swap_ranges(swapped.begin(), swapped.begin() + 8, swapped.begin() + 8);
  texts.push_back(swapped);
  std::string rotated = base;
  std::rotate(rotated.begin(), rotated.begin() + 32, rotated.begin() + 64);
  texts.push_back(rotated);

  std::map<std::uint64_t, std::string> seen;
  for (const std::string& text : texts) {
    // emplace() leaves the map alone when the key is taken and returns the entry that has it, so
    // the message can give the sizes of both texts.
    const auto [at, fresh] = seen.emplace(run_hash(text), text);
    EXPECT_TRUE(fresh) << "the same key for two texts of " << text.size() << " and "
                       << at->second.size() << " bytes";
  }
  // A copy lies elsewhere in memory, so equal keys show that the bytes count and not their
  // address.
  EXPECT_EQ(run_hash(base), run_hash(std::string(base)));
}

TEST_F(Caches, ConcealedAndLiveTextsAreNotKept) {
  const LayoutRequest secret{.text = "hunter2", .style = kBody, .cacheable = false};
  // The layout is a temporary that lives until the end of this expression. A count of 1 therefore
  // means that it alone holds the shaping and no cache does.
  EXPECT_TRUE(std::weak_ptr(system.layout_keyed(secret)->shared_shaping()).use_count() == 1);
  system.layout_live("12:01", kBody, 1);
  // Two widths this close would share a layout if the request could be kept, so this is where
  // something might be stored by mistake.
  for (const float width : {100.01f, 100.0f}) {
    LayoutRequest wrapped = secret;
    wrapped.max_width = width;
    system.layout_keyed(wrapped);
  }
  EXPECT_EQ(system.cache_stats().layouts, 0);

  const LayoutRef known = system.layout_rich("hunter2", {}, kBody, 1);
  // The same words are now kept by an ordinary layout. The uncacheable request still gets one of
  // its own, while the live text may take the one that is there.
  EXPECT_NE(system.layout_keyed(secret), known);
  EXPECT_EQ(system.layout_live("hunter2", kBody, 1), known);
}

TEST_F(Caches, ReleasedContentGoesUnlessThisCommitUsedIt) {
  const std::uint64_t content = content_key({.text = kSentence, .style = kBody});
  system.store_elision(7, content, {wrap(200), 3, 9});
  // The layout was made in this same commit, so releasing it has no effect yet: the elision is
  // still found after the commit, and the layout is still counted after the next.
  system.release(content);
  commits(1);
  EXPECT_EQ(system.find_elision(7).value().cut_end, 9);
  commits(1);
  EXPECT_EQ(system.cache_stats().layouts, 1);
  // This commit has not used the content, so at its end the layout goes, and the elision stored
  // under it goes too.
  system.release(content);
  commits(1);
  EXPECT_EQ(system.cache_stats().layouts, 0);
  EXPECT_FALSE(system.find_elision(7));
}

TEST_F(Caches, LayoutsAreTrimmedToTheBudgetByWhatTheyHoldOnceTwoCommitsOld) {
  // Each holds at least a cluster and a glyph for each of its 3,000 letters.
  constexpr std::size_t kLeast = 3000 * (sizeof(Cluster) + sizeof(ShapedGlyph));
  for (int i = 100; i < 200; ++i) {
    // Three digits and 2,997 letters make 3,000 characters in each text, all of the same length
    // and no two alike.
    system.run_layout(text::Run(std::to_string(i) + std::string(2997, 'x')), kGrid, 1);
  }
  commits(2);
  // Two commits on, all 100 are still there although they are over the budget. Trimming comes with
  // the third.
  EXPECT_EQ(system.cache_stats().layouts, 100);
  commits(1);
  const std::size_t kept = system.cache_stats().layouts;
  EXPECT_GT(kept, 0);
  EXPECT_LE(kept * kLeast, AgedCache<int>::kBudget);
  EXPECT_LE(system.cache_stats().run_layouts, kept);

  // The short texts of a grid's cells hold little, so a few thousand of them stay, in place of
  // the long ones.
  std::vector<std::string> cells;
  std::vector<LayoutRef> laid_out;
  for (int i = 0; i < 2000; ++i) {
    cells.push_back(fmt::format("r{} c{} text", i / 50, i % 50));
    // Holding on to the layouts keeps their addresses from being used again. An equal pointer
    // below then means that the cache had kept this very layout.
    laid_out.push_back(
        system.layout_keyed({.text = cells.back(), .style = kBody, .max_width = 120}));
  }
  commits(3);
  // Fewer than the sum of both means that some of the long texts gave way, while all 2,000 cells
  // have to be found again.
  EXPECT_LT(system.cache_stats().layouts, 2000 + kept);
  int found = 0;
  for (int i = 0; i < 2000; ++i) {
    found +=
        system.layout_keyed({.text = cells[i], .style = kBody, .max_width = 120}) == laid_out[i];
  }
  EXPECT_EQ(found, 2000);
}

TEST(AgedCache, DropsTheOldestFirstAcrossAWrappedCounter) {
  constexpr std::size_t kMebibyte = 1 << 20;
  AgedCache<int> cache;
  // The stamp is unsigned, so from age 3 on it wraps: 2 - 3 is 0xffffffff. The age, taken as now
  // minus stamp, still comes out as 3. Ages 0 and 1 aren't counted, and of the five older entries
  // of 1 MiB each the three youngest stay.
  for (std::uint32_t age = 0; age < 7; ++age) cache.store(age, 0, 0, kMebibyte, 2 - age);
  cache.evict(2);
  for (std::uint32_t age = 0; age < 7; ++age) EXPECT_EQ(cache.peek(age) != nullptr, age < 5) << age;
}

TEST(AgedCache, KeepsWhatFitsOfTheCommitAtWhichTheBudgetRunsOut) {
  constexpr std::uint64_t kKibibyte = 1 << 10;
  AgedCache<int> cache;
  for (std::uint64_t key = 0; key < 100; ++key) cache.store(key, 0, 0, 64 * kKibibyte, 0);
  cache.use(99, 1);                     // Used in the last commit,
  cache.store(100, 0, 0, 10 << 20, 2);  // and in this one: neither counts.
  cache.evict(2);
  // Keys 99 and 100 stay whatever they cost. Of the other 99 entries 48 fit, as 48 times 64 KiB is
  // 3 MiB, which makes 50 in all.
  EXPECT_EQ(cache.size(), 50u);
  EXPECT_TRUE(cache.peek(99) && cache.peek(100));

  // Of one commit's entries, a small one may fit where a large one did not.
  AgedCache<int> sizes;
  // Key 4 is a commit younger, so it is kept first and takes 1 MiB of 3. Of the older ones 512 KiB
  // fit, 2,560 KiB don't fit in the 1,536 left, and 1,024 KiB do.
  for (const auto& [key, cost] : {std::pair{1, 512 * kKibibyte},
                                  {2, 2560 * kKibibyte},
                                  {3, 1024 * kKibibyte},
                                  {4, 1024 * kKibibyte}}) {
    sizes.store(key, 0, 0, cost, key == 4 ? 1 : 0);
  }
  sizes.evict(3);
  EXPECT_TRUE(sizes.peek(1) && !sizes.peek(2) && sizes.peek(3) && sizes.peek(4));
  EXPECT_EQ(sizes.size(), 3u);
}

TEST(AgedCache, TrimsOnlyOverBudgetAndOldestFirstWhateverWasUsedAndWhen) {
  using Cache = AgedCache<int>;
  // The test's own record of an entry, kept beside the cache: when it was last stored or used, and
  // what it costs.
  struct Kept {
    std::uint32_t stamp;
    std::uint64_t cost;
  };
  std::mt19937 random(7);
  const auto below = [&](std::uint64_t bound) { return random() % bound; };
  Cache cache;
  std::map<std::uint64_t, Kept> model;
  // Near the top of the counter, so that it wraps on the way.
  std::uint32_t now = 0xffffff00u;
  std::size_t trimmed = 0;
  for (int step = 0; step < 4000; ++step) {
    const std::uint64_t key = below(300);
    // Half of the steps store, a quarter use and a quarter erase. With 300 keys to draw from, many
    // of them hit an entry that is there, and storing then replaces its cost and stamp.
    switch (below(4)) {
      case 0:
      case 1: {
        const std::uint64_t cost = (1 + below(256)) << 10;
        cache.store(key, 0, 0, cost, now);
        model[key] = {now, cost};
        break;
      }
      case 2:
        // at() throws if the cache finds a key that the record lacks, so the two are compared here
        // as well.
        if (cache.use(key, now)) model.at(key).stamp = now;
        break;
      default: cache.erase(key); model.erase(key);
    }
    // About one step in eight ends a commit, so the counter moves some 500 times in 4,000 steps.
    // It needs 256 to wrap.
    if (below(8) != 0) continue;

    const auto unprotected = [&] {
      std::uint64_t total = 0;
      // Entries used in this commit or the one before are left out, as the budget doesn't count
      // them. Unsigned subtraction gives the right age across the wrap too.
      for (const auto& [_, entry] : model) total += now - entry.stamp > 1 ? entry.cost : 0;
      return total;
    };
    // Taken before trimming, since an entry may go only if the total was over the budget at that
    // moment.
    const std::uint64_t before = unprotected();
    cache.evict(now);
    std::uint32_t oldest_kept = 0;
    std::uint32_t youngest_gone = ~0u;
    for (auto at = model.begin(); at != model.end();) {
      const std::uint32_t age = now - at->second.stamp;
      if (cache.peek(at->first) != nullptr) {
        if (age > 1) oldest_kept = std::max(oldest_kept, age);
        ++at;
        continue;
      }
      ASSERT_GT(age, 1u) << "step " << step;
      ASSERT_GT(before, Cache::kBudget) << "step " << step;
      youngest_gone = std::min(youngest_gone, age);
      // Dropping the entry here keeps the record equal to the cache, and the sizes are compared on
      // that ground below.
      at = model.erase(at);
      ++trimmed;
    }
    ASSERT_EQ(cache.size(), model.size());
    ASSERT_LE(unprotected(), Cache::kBudget) << "step " << step;
    // Equal ages are allowed, because the entries of one commit may be split by size. The starting
    // values, 0 and the largest number, let this hold when nothing old was kept or nothing went.
    ASSERT_LE(oldest_kept, youngest_gone) << "step " << step;
    ++now;
  }
  // Shows that the checks on trimmed entries were reached often enough to mean something.
  EXPECT_GT(trimmed, 100u);
}

TEST_F(Caches, AWarmFrameAllocatesNothing) {
  std::vector<GlyphQuad> quads;
  const auto frame = [&] {
    // Clearing a vector keeps its capacity, so the second frame can fill it without growing it.
    quads.clear();
    system.begin_frame_pinned(0);
    system.set_glyph_inks(color::kWhite);
    system.glyphs_in_band_cached(wrap(200), {}, quads);
    system.end_commit();
  };
  frame();
  // Read after the first frame, which is the one allowed to lay out, fill the caches and grow the
  // list.
  const std::size_t before = test::allocation_count();
  frame();
  EXPECT_EQ(test::allocation_count(), before);
}

TEST_F(Caches, CachedGlyphsEqualFreshOnes) {
  const std::vector<Span> spans{{.start = 2, .end = 9, .color = color::kWhite, .italic = true}};
  // Mixes what could go wrong in a kept list: Latin and Hebrew, an emoji drawn as an image, a
  // letter with a combining accent, and several lines.
  const auto layout = system.layout_rich("an office אבג\n😀 e\u0301\nthird", spans, kBody, 2);
  for (const Color ink : {color::kBlack, color::kWhite}) {
    system.set_glyph_inks(ink, spans);
    // A narrow band comes first, so a list begun for part of the layout can't pass for the whole.
    // The whole is then drawn twice, the second time with a list that may be kept, before origin,
    // snapping and scale change.
    for (const Emission& emission : std::vector<Emission>{{.band_top = 40, .band_bottom = 50},
                                                          {},
                                                          {},
                                                          {.origin = {0.6f, 5}},
                                                          {.snap_offset = {0.25f, -0.5f}},
                                                          {.scale = 1.5f}}) {
      system.begin_frame_pinned(0);
      std::vector<GlyphQuad> fresh;
      const std::vector<GlyphQuad> cached = draw_cached(layout, emission);
      system.glyphs_in_band(*layout, emission, fresh);
      EXPECT_EQ(cached, fresh);
    }
  }
}

TEST_F(Caches, AGlyphListSurvivesARecycledPage) {
  const auto layout = wrap(200);
  draw_cached(layout);
  const Mask huge{2046, 2046, 0, 0, std::vector<std::uint8_t>(2046 * 2046)};
  // Two frames begin without the layout being drawn, and after that the huge mask pushes one page
  // out.
  system.begin_frame_pinned(0);
  system.begin_frame_pinned(0);
  system.atlas().put(huge);
  ASSERT_EQ(system.atlas().evictions(), 1);
  // Coordinates kept from the first drawing would now point at a page that was given away, so the
  // glyphs have to be placed anew, further down the atlas.
  for (const GlyphQuad& quad : draw_cached(layout)) EXPECT_GT(quad.v, kAtlasSize);
}

TEST_F(Caches, AGlyphListIsRebuiltOnlyOnceItsScaleHasSettled) {
  const auto layout = wrap(1000);
  std::vector<std::uint64_t> lines_built;
  for (const float scale : {1, 1, 2, 2, 2}) {
    system.begin_frame_pinned(0);
    draw_cached(layout, {.scale = scale});
    lines_built.push_back(system.cache_stats().glyph_lines_built);
  }
  // At this width the text is one line, so each list built adds 1. The first frame builds and the
  // second reuses. The first frame at scale 2 builds nothing, the next one at that scale does, and
  // the last reuses it.
  EXPECT_EQ(lines_built, (std::vector<std::uint64_t>{1, 1, 1, 2, 2}));
}

TEST_F(Caches, GlyphListsKeepTheirBudgets) {
  std::vector<LayoutRef> layouts;
  const auto draw_new = [&](std::string_view text) {
    // Live layouts aren't kept, so the same text gives a new layout each time. The vector holds
    // them all, because a list goes when its layout does.
    draw_cached(layouts.emplace_back(system.layout_live(text, kGrid, 1)));
  };
  for (int i = 0; i < 4096; ++i) draw_new("x");
  system.begin_frame_pinned(0);
  EXPECT_EQ(system.cache_stats().glyph_lists, 4096);
  draw_new("x");
  system.begin_frame_pinned(0);
  // The list after the 4,096th goes over the limit, and the next frame trims to 3,072, which is
  // three quarters. Going below the limit leaves room, so a few more lists don't trim again.
  EXPECT_EQ(system.cache_stats().glyph_lists, 3072);
  draw_cached(layouts.back());
  // Drawing the last layout again leaves the count at 4,097, one line for each list made, so its
  // list was still there.
  EXPECT_EQ(system.cache_stats().glyph_lines_built, 4097) << "the newest list stays";

  layouts.clear();
  system.begin_frame_pinned(0);
  EXPECT_EQ(system.cache_stats().glyph_lists, 0);
  EXPECT_EQ(system.cache_stats().glyph_list_bytes, 0) << "the count of bytes keeps up";

  while (system.cache_stats().glyph_list_bytes <= 8 << 20) draw_new(std::string(10'000, ' '));
  system.begin_frame_pinned(0);
  // The same rule by size: past 8 MiB the lists are cut to three quarters, 6 MiB. The lower bound
  // shows that no more was dropped than needed.
  EXPECT_LE(system.cache_stats().glyph_list_bytes, 6 << 20);
  EXPECT_GT(system.cache_stats().glyph_list_bytes, 5 << 20);
  layouts.clear();
  system.begin_frame_pinned(0);
  EXPECT_EQ(system.cache_stats().glyph_list_bytes, 0);
}

TEST_F(Caches, UnusedEmojiGoWhenOverBudget) {
  const auto emoji = system.layout_rich("😀", {}, kBody, 1);
  const Pixels small = system.color_image(draw_cached(emoji).at(0).image);
  // Each scale needs an image of its own, and the loop goes on until they are over 16 MiB
  // together.
  for (float scale = 60; system.cache_stats().color_image_bytes <= 16 << 20; ++scale) {
    draw_cached(emoji, {.scale = scale});
  }
  system.begin_frame_pinned(0);
  // The small emoji alone is drawn in this frame, so the frame after it can drop all the larger
  // images.
  draw_cached(emoji);
  system.begin_frame_pinned(0);
  // What is left is exactly the small image. It was held by a handle that has to be locked, so the
  // test itself did not keep it alive.
  EXPECT_EQ(system.cache_stats().color_image_bytes, small.lock()->rgba.size());
  EXPECT_EQ(system.color_image(draw_cached(emoji).at(0).image), small);
}

}  // namespace
}  // namespace weft::text
