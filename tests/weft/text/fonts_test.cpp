/*
 * Checks which font face a piece of text ends up with, and the small parsers that feed that
 * choice. Text is laid out in a TextSystem and face_of reads the face of its first run, while
 * NoFonts takes the place of the installed fonts where lookups are to fail or be counted. The
 * tests of variations, hidden_axes and Trak call plain functions on values built by hand.
 */
#include <thread>

#include <gmock/gmock.h>

#include "app_fonts.h"
#include "weft/text/fonts/font.h"
#include "weft/text/fonts/system_fonts.h"
#include "weft/text/measure.h"

namespace weft::text {
namespace {

using testing::ElementsAre;

/// A system without fonts, which counts how often it is asked.
struct NoFonts final : SystemFonts {
  std::vector<SystemFace> faces_of(std::string_view) const override {
    ++queries;
    return {{"/no/such/file.ttf"}};
  }
  std::optional<std::string> family_covering(char32_t) const override {
    ++queries;
    return std::nullopt;
  }

  mutable int queries = 0;
};

/// The face of the text's first character.
const Face& face_of(TextSystem& system, std::string_view text, const TextStyle& style = kBody) {
  const LayoutRef layout = system.layout_rich(text, {}, style, 1);
  return layout->run(LineItem{.run = 0}).font->face();
}

TEST(Fonts, TakeTheNearestWeightAndTheLighterOnATie) {
  TextSystem system = app_text_system();
  // A request halfway between two weights goes to the lighter: 450 gives 400, 451 gives 500.
  // Requests beyond either end get the nearest weight there is, so 100 gives 400 and 900 gives
  // 700.
  for (const auto& [asked, given] :
       {std::pair(100, 400), {450, 400}, {451, 500}, {650, 600}, {900, 700}}) {
    EXPECT_EQ(face_of(system, "a", {.weight = static_cast<float>(asked)}).weight(), given) << asked;
  }
  EXPECT_EQ(face_of(system, "a", {.family = Family::mono(), .weight = 550}).weight(), 400);
  EXPECT_EQ(face_of(system, "a", {.family = Family::mono(), .weight = 600}).weight(), 700);
}

TEST(Fonts, FamiliesResolveThroughTheirLists) {
  // A quoted name may hold a comma, and case does not matter, so the list comes down to mulish
  // once the names before it lead nowhere.
  TextSystem system(app_fonts(), {"Inter, serif, 'Nope, really', mulish", "UI-Monospace"});
  const auto family = [&](Family asked) {
    return face_of(system, "a", {.family = asked}).family();
  };
  EXPECT_EQ(family(Family::sans()), "Mulish") << "Inter is only there when no fonts are given";
  EXPECT_EQ(family(Family::named("JetBrains Mono")), "JetBrains Mono");
  EXPECT_EQ(family(Family::named("Nope")), "Mulish");
  EXPECT_EQ(family(Family::mono()), "DejaVu Sans Mono");

  TextSystem bare(app_fonts(), {"Mulish", "ui-monospace"}, std::make_shared<NoFonts>());
  EXPECT_EQ(face_of(bare, "a", {.family = Family::system_mono()}).family(), "Mulish");
  const FontFile broken = "not a font";
  TextSystem embedded({&broken, 1});
  EXPECT_EQ(face_of(embedded, "a", {.weight = 600}).postscript_name(), "Inter-SemiBold");
}

TEST(Fonts, EachScriptFallsBackToAFontMadeForIt) {
  TextSystem system = app_text_system();
  // A cluster is looked up as a whole: the keycap sequence goes to the emoji font though a lone 1
  // stays in Mulish, and the heart changes font with its variation selector.
  for (const auto& [text, family] : {std::pair("א", "Noto Sans Hebrew"),
                                     {"ب", "Noto Sans Arabic"},
                                     {"कि", "Noto Sans Devanagari"},
                                     {"ক", "Noto Sans Bengali"},
                                     {"น้ำ", "Noto Sans Thai"},
                                     {"語", "Noto Sans CJK JP"},
                                     {"한", "Noto Sans CJK KR"},
                                     {"த", "Noto Sans Tamil"},
                                     {"😀", "Noto Color Emoji"},
                                     {"1\ufe0f\u20e3", "Noto Color Emoji"},
                                     {"❤\ufe0f", "Noto Color Emoji"},
                                     {"❤", "DejaVu Sans"},
                                     {"ℝ", "Noto Sans Math"},
                                     {"1", "Mulish"}}) {
    EXPECT_EQ(face_of(system, text).family(), family) << text;
  }
}

TEST(Fonts, TheSystemIsAskedOnlyForWhatIsMissingAndOnlyOnce) {
  const auto none = std::make_shared<NoFonts>();
  TextSystem system(app_fonts(), kAppFamilies, none);
  system.layout_rich("Café – “naïve”…\t\n", {}, kBody, 1);
  EXPECT_EQ(none->queries, 0);

  EXPECT_EQ(face_of(system, "א").family(), "Mulish");
  const int queries = none->queries;
  EXPECT_GT(queries, 0);
  // The text is new, so no stored layout can answer for it; the count stays put only if the failed
  // search for the letter was remembered.
  system.layout_rich("אא", {}, kBody, 1);
  EXPECT_EQ(none->queries, queries);
}

TEST(Fonts, WindowsAndTheMeasurerFollowTheChosenFamilies) {
  // The choice and the measurer belong to a thread, so a new one starts without either.
  std::jthread([] {
    TextSystem system = TextSystem::for_window(app_fonts(), kAppFamilies);
    const float proportional = system.layout_rich("iii", {}, kBody, 1)->width();
    EXPECT_EQ(measure::advance("iii", kBody), proportional);
    EXPECT_NEAR(measure::advance(" ", kGrid), 6, 0.01);

    // Choosing the families already in use marks the system as behind, but following the choice
    // reports no change and keeps the one cached layout.
    choose_families(kAppFamilies);
    EXPECT_TRUE(system.families_behind());
    EXPECT_FALSE(system.follow_chosen());
    EXPECT_EQ(system.cache_stats().layouts, 1);

    const Families all_mono{"JetBrains Mono", "JetBrains Mono"};
    choose_families(all_mono);
    EXPECT_TRUE(system.follow_chosen());
    choose_families(all_mono);
    EXPECT_FALSE(system.families_behind());
    EXPECT_NEAR(system.layout_rich("iii", {}, kBody, 1)->width(), 23.4, 0.01);
    EXPECT_NEAR(measure::advance("iii", kBody), 23.4, 0.01);
    // A window opened now takes the thread's choice over the families passed to it.
    EXPECT_EQ(TextSystem::for_window(app_fonts(), kAppFamilies).families(), all_mono);

    TextSystem inter;
    EXPECT_EQ(measure::advance("iii", kBody), inter.layout_rich("iii", {}, kBody, 1)->width());
  });
}

TEST(Variations, FollowTheOpticalSizeMode) {
  const FontSetting weight{font_tag("wght"), 500};
  const auto optical = [](float value) { return FontSetting{font_tag("opsz"), value}; };
  const auto settings = [](OpticalSize mode, std::string list) {
    return variations({.optical_size = mode, .variations = list}, 13);
  };
  // An entry without a value and a name without quotes are dropped. The size, 13 here, becomes the
  // optical size unless the list sets one; an explicit size beats the list, and 0 removes the axis
  // altogether.
  EXPECT_THAT(settings({}, R"("wght" 500, "wdth", slnt 3)"), ElementsAre(weight, optical(13)));
  EXPECT_THAT(settings({}, "'opsz' 9"), ElementsAre(optical(9)));
  EXPECT_THAT(settings(OpticalSize::off(), "'wght' 500"), ElementsAre(weight));
  EXPECT_THAT(settings(OpticalSize::of(20), "'opsz' 9"), ElementsAre(optical(20)));
  EXPECT_THAT(settings(OpticalSize::of(0), "'opsz' 9"), ElementsAre());
}

TEST(Variations, HiddenAxesFollowTheWeight) {
  const std::uint32_t grade = font_tag("GRAD");
  const DesignSpace space{
      {{font_tag("wght"), 400}, {font_tag("wdth"), 100}, {.tag = grade, .hidden = true}},
      {{700, 100, 3}, {700, 100, 1}, {400, 100, 0}, {550, 75, 9}, {550}}};
  // Only the instances with a value for each axis and the default width count: 400 has grade 0 and
  // 700 has 1, so 550 gives 150 / 300 = 0.5. Outside that range the nearer end holds, and a value
  // equal to the default is left out.
  EXPECT_THAT(hidden_axes(space, 550), ElementsAre(FontSetting{grade, 0.5f}));
  EXPECT_THAT(hidden_axes(space, 900), ElementsAre(FontSetting{grade, 1}));
  EXPECT_THAT(hidden_axes(space, 300), ElementsAre());
}

/// A table with the sizes 9, 12 and 20, and for each track its value and its three trackings.
std::string trak_table(const std::vector<std::array<int, 4>>& tracks) {
  const int count = static_cast<int>(tracks.size());
  // The offsets are in bytes: 12 for the header, 8 for the head of the track data and 8 per track,
  // after which come the sizes (12 bytes) and 6 bytes of values per track.
  const int sizes = 20 + 8 * count;
  std::vector<int> words{1, 0, 0, 12, 0, 0, count, 3, 0, sizes};
  for (int i = 0; i < count; ++i)
    words.insert(words.end(), {tracks[i][0], 0, 0, sizes + 12 + 6 * i});
  words.insert(words.end(), {9, 0, 12, 0, 20, 0});
  for (const auto& track : tracks) words.insert(words.end(), track.begin() + 1, track.end());
  std::string table;
  for (const int word : words) table += {static_cast<char>(word >> 8), static_cast<char>(word)};
  return table;
}

TEST(Trak, ReadsTheNormalTrack) {
  const std::string table = trak_table({{-1, 0, 0, 0}, {0, 20, 10, -10}, {1, 99, 99, 99}});
  const Trak trak = Trak::parse(table, 2048).value();
  EXPECT_EQ(trak.at(8), 20);
  EXPECT_EQ(trak.at(10.5f), 15);
  EXPECT_EQ(trak.at(30), -10);
  EXPECT_EQ(trak.spacing(24, 12), 24.0f * 10 / 2048);
  // Without a track 0 the value is taken between its neighbours, (2 + 8) / 2 = 5, and a single
  // track is used as it is.
  EXPECT_EQ(Trak::parse(trak_table({{-1, 2, 2, 2}, {1, 8, 8, 8}}), 2048)->at(12), 5);
  EXPECT_EQ(Trak::parse(trak_table({{1, 8, 8, 8}}), 2048)->at(12), 8);
  // With three tracks the sizes end at byte 20 + 24 + 12 = 56, so each shorter table is cut before
  // its values and must be refused.
  for (std::size_t length = 0; length < 56; ++length) {
    EXPECT_FALSE(Trak::parse(table.substr(0, length), 2048)) << length;
  }
}

}  // namespace
}  // namespace weft::text
