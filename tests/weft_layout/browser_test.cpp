// Replays the trees that record_browser_layouts had a browser lay out.

#include <map>
#include <random>
#include <sstream>
#include <utility>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "support/environment.h"
#include "weft_layout/tree.h"

namespace weft_layout::test {
namespace {

// One recorded tree. Node i has its expected rectangle in expected[i] and its source line in
// lines[i], so all of them must grow together.
struct Case {
  Tree tree;
  std::vector<weft::Rect> expected;
  std::vector<std::string> lines;
};

template <class Enum>
Enum keyword(std::string_view word, std::initializer_list<std::string_view> words) {
  // The word's position becomes the enum's value, so each list has to follow the order of its
  // enum: center in the list for Align gives 2. A word that is not listed gives the list's length.
  return static_cast<Enum>(std::ranges::find(words, word) - words.begin());
}

Length length(const std::string& text) {
  // An absent property arrives here as an empty text. For the rest stof stops where the number
  // ends, so 12px reads as 12 points and 50% becomes 0.5.
  if (text.empty()) return Length::automatic();
  if (text == "max-content") return Length::max_content();
  return text.ends_with('%') ? Length::percent(std::stof(text) / 100)
                             : Length::points(std::stof(text));
}

// Takes the map by value because operator[] adds an empty entry for each name it does not find.
void apply(std::map<std::string, std::string> css, Tree::Node& node) {
  CompactStyle& style = node.style;
  auto number = [&](const std::string& name) { return length(css[name]).value; };
  auto justify = [&](const char* name) {
    return keyword<Justify>(css[name], {"", "flex-start", "center", "flex-end", "space-between",
                                        "space-around", "space-evenly"});
  };
  auto align = [&](const char* name) {
    return keyword<Align>(css[name], {"stretch", "flex-start", "center", "flex-end"});
  };
  auto has = [&](const char* name) { return !css[name].empty(); };

  style.set_width(length(css["width"]));
  style.set_height(length(css["height"]));
  style.set_min_width(length(css["min-width"]));
  style.set_min_height(length(css["min-height"]));
  style.set_max_width(length(css["max-width"]));
  style.set_max_height(length(css["max-height"]));
  style.set_basis(length(css["flex-basis"]));
  style.flex_grow = number("flex-grow");
  style.flex_shrink = number("flex-shrink");
  style.set_gap(number("column-gap"), number("row-gap"));
  // side counts along with the names, so these must stand in the order of Side. Only the margin
  // call advances it and therefore comes second.
  for (int side = 0; std::string name : {"left", "top", "right", "bottom"}) {
    style.set_padding(Side(side), length(css["padding-" + name]));
    style.set_margin(Side(side++), number("margin-" + name));
  }
  style.overflow_x = style.overflow_y =
      keyword<Overflow>(css["overflow"], {"", "clip", "hidden", "scroll"});
  style.wrap = keyword<Wrap>(css["flex-wrap"], {"", "wrap", "wrap-reverse"});
  style.justify_content = justify("justify-content");
  style.align_content = justify("align-content");
  style.set_aspect_ratio(number("aspect-ratio"));
  // The guarded properties keep the node's defaults when absent, instead of taking what an empty
  // text would convert to.
  if (has("align-items")) style.align_items = align("align-items");
  if (has("align-self")) style.align_self = align("align-self");
  if (has("flex-direction")) {
    style.direction = keyword<Direction>(css["flex-direction"],
                                         {"row", "column", "row-reverse", "column-reverse"});
  }
  if (has("position")) {
    style.set_absolute_inset(length(css["left"]), length(css["top"]), length(css["right"]),
                             length(css["bottom"]));
  }
  if (has("columns")) style.set_equal_columns(number("columns"));
  if (has("cell")) style.set_grid_cell(number("cell"));
  if (has("display")) style.display = Display::None;
  // A text such as 3x20x10 gives count, width and height. An empty one matches nothing and leaves
  // the node's words as they were.
  std::sscanf(css["words"].c_str(), "%dx%fx%f", &node.words.count, &node.words.size.width,
              &node.words.size.height);
}

std::vector<Case> read_cases() {
  std::vector<Case> cases;
  std::istringstream file(::test::read_source_file("tests/weft_layout/browser_layouts.txt"));
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string dots;
    words >> dots;
    // The number of dots is the node's depth, and a single dot is a root that starts a new case.
    // The first line has to be one, since back() below needs a case.
    if (dots.size() == 1) cases.emplace_back();
    std::map<std::string, std::string> css;
    for (std::string word; words >> word && word != "@";) {
      // A word without = becomes both name and value, because npos + 1 wraps round to 0. A bare
      // flag is therefore not empty and counts as present in apply.
      css[word.substr(0, word.find('='))] = word.substr(word.find('=') + 1);
    }
    Case& current = cases.back();
    apply(css, current.tree.add(dots.size()));
    weft::Rect& rect = current.expected.emplace_back();
    words >> rect.x >> rect.y >> rect.width >> rect.height;
    current.lines.push_back(line);
  }
  return cases;
}

// The tree with our rectangle beside each one that differs, or nothing when all agree.
std::string differences(const Case& c) {
  std::string report;
  bool differs = false;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    const weft::Rect ours = c.tree.rect(i), theirs = c.expected[i];
    report += c.lines[i];
    // Negated so that a maximum of NaN, for which <= is false, counts as a difference.
    if (!(std::max({std::abs(ours.x - theirs.x), std::abs(ours.y - theirs.y),
                    std::abs(ours.width - theirs.width), std::abs(ours.height - theirs.height)}) <=
          0.1f)) {
      report += fmt::format("  != {:g} {:g} {:g} {:g}", ours.x, ours.y, ours.width, ours.height);
      differs = true;
    }
    report += '\n';
  }
  return differs ? report : "";
}

TEST(BrowserLayouts, Agree) {
  auto cases = read_cases();
  ASSERT_FALSE(cases.empty());
  for (Case& c : cases) {
    // Styles are synced into the tree before it is solved, here and after each change in the test
    // below.
    c.tree.sync();
    c.tree.solve();
    if (auto report = differences(c); !report.empty()) ADD_FAILURE() << report;
  }
}

// Each tree is first solved with one box in another's style, which fills the caches with stale
// answers.
TEST(BrowserLayouts, AgreeAfterAChange) {
  // The fixed seed picks the same boxes in each run, so a failure can be repeated.
  std::mt19937 random(1);
  for (Case& c : read_cases()) {
    auto& nodes = c.tree.nodes;
    for (int round = 0; round < 4; ++round) {
      CompactStyle& changed = nodes[random() % nodes.size()].style;
      // exchange stores a copy of the other box's style and hands back the old one for restoring.
      // When both picks hit the same box, the round changes nothing.
      CompactStyle original =
          std::exchange(changed, CompactStyle(nodes[random() % nodes.size()].style));
      c.tree.sync();
      c.tree.solve();
      changed = original;
      // With the style restored, this solve has to replace each stale answer, or the tree no
      // longer matches the recorded rectangles.
      c.tree.sync();
      c.tree.solve();
      ASSERT_EQ(differences(c), "");
    }
  }
}

}  // namespace
}  // namespace weft_layout::test
