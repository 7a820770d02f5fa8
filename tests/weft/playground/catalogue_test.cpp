/*
 * Checks how slash-separated story names become a tree of rows that can be searched, filtered and
 * folded. A catalogue's stories are handled by index: gather() puts the indices in group order,
 * and TreeView turns that order, the folded groups and the filter words into header and story
 * rows. The fold functions work on a plain list of folded group paths, the same kind of list that
 * TreeView reads. Each test builds its own data, so none depends on another having run.
 */
#include "weft/playground/catalogue.h"

#include <gtest/gtest.h>

#include "weft/playground/folds.h"

namespace weft::playground {
namespace {

using Split = std::pair<std::string, std::string>;

// Scenes come first in names and pages after them, and the scenes field holds the count of scenes,
// so it is also the index of the first page. It has to be read before the pages are appended, or
// they would count as scenes.
Catalogue stories(std::vector<std::string> scenes, std::vector<std::string> pages = {}) {
  Catalogue catalogue{std::move(scenes)};
  catalogue.scenes = catalogue.names.size();
  catalogue.names.insert(catalogue.names.end(), pages.begin(), pages.end());
  return catalogue;
}

// The indices of the whole catalogue in its own order, for calls that take a selection of stories.
std::vector<std::size_t> all(const Catalogue& catalogue) {
  std::vector<std::size_t> indices(catalogue.size());
  for (std::size_t index = 0; index < indices.size(); ++index) indices[index] = index;
  return indices;
}

TEST(Catalogue, NamesSplitSlugAndStageKeys) {
  // The cut is at the last slash. The second argument is the group for a name without one, and a
  // trailing slash leaves an empty title.
  EXPECT_EQ(split("a/b/c", "Scenes"), Split("a/b", "c"));
  EXPECT_EQ(split("c", "Scenes"), Split("Scenes", "c"));
  EXPECT_EQ(split("a/", "Pages"), Split("a", ""));

  // Letters are lowered, accented ones too; each run of other characters becomes one hyphen, and
  // none is left at the ends. A name without letters or digits gives an empty slug.
  EXPECT_EQ(slug("  Hello, World!  "), "hello-world");
  EXPECT_EQ(slug("Data grid / Empty"), "data-grid-empty");
  EXPECT_EQ(slug("Ünïcode Größe"), "ünïcode-größe");
  EXPECT_EQ(slug("—/ ·"), "");

  // What follows the prefix must be a whole number that fits 32 unsigned bits, so 4294967295
  // passes and 4294967296 does not. A leading plus is accepted, a minus is not.
  for (const char* key :
       {"playground-stage-0", "playground-stage-+7", "playground-stage-4294967295"})
    EXPECT_TRUE(is_stage(key)) << key;
  for (const char* key : {"playground-stage-", "playground-stage-+", "playground-stage--1",
                          "playground-stage-4294967296", "playground-stage-1a", "playground-side"})
    EXPECT_FALSE(is_stage(key)) << key;

  EXPECT_EQ(groups_of("Data/Grid/Empty"),
            (std::vector<std::string>{"Data", "Data/Grid", "Data/Grid/Empty"}));
  // Even an empty path yields one entry, so the result is not an empty list.
  EXPECT_EQ(groups_of(""), std::vector<std::string>{""});
  EXPECT_EQ(parent("a/b"), "a");
  EXPECT_EQ(parent("a"), std::nullopt);
  // A second number of 0 is left out of the key.
  EXPECT_EQ(Row::header_key(4, 0), "playground-group-4");
  EXPECT_EQ(Row::header_key(4, 2), "playground-group-4-2");
}

TEST(Catalogue, FindPrefersExactNamesThenCaseThenSlug) {
  const Catalogue catalogue = stories({"Buttons", "buttons", "Kit/Data grid"}, {"Kit/Sampler"});
  const std::vector<std::size_t> candidates = all(catalogue);
  EXPECT_EQ(find_in(catalogue, "buttons", candidates), 1);
  // No name matches exactly, and both of the first two match without regard to case, so the
  // earlier index wins.
  EXPECT_EQ(find_in(catalogue, "BUTTONS", candidates), 0);
  // The title alone is enough to find a story, without its group.
  EXPECT_EQ(find_in(catalogue, "sampler", candidates), 3);
  EXPECT_EQ(find_in(catalogue, "Kit/Data grid", candidates), 2);
  EXPECT_EQ(find_in(catalogue, "kit-data-grid", candidates), 2);
  // A slug is compared with that of the full name, so the title's slug without "kit-" finds
  // nothing.
  EXPECT_EQ(find_in(catalogue, "data-grid", candidates), std::nullopt);
  // Only the candidates are searched: "buttons" is in the catalogue at 1, but not in this
  // selection.
  const std::size_t only_last[] = {3};
  EXPECT_EQ(find_in(catalogue, "buttons", only_last), std::nullopt);
}

TEST(Catalogue, GatherGroupsStoriesAndHonoursTheGroupOrder) {
  const Catalogue catalogue = stories({"a/x", "b/y", "a/z", "loose"}, {"a/q/deep", "page"});
  const std::vector<std::size_t> indices = all(catalogue);
  // Top groups come in order of first appearance: a holds 0, 2 and the nested 4, b holds 1, and
  // the names without a slash fall under Scenes (3) and Pages (5).
  EXPECT_EQ(gather(catalogue, indices, {}), (std::vector<std::size_t>{0, 2, 4, 1, 3, 5}));
  const std::string b_first[] = {"b", "Pages"};
  // The named groups lead in the order given, and the others, a and then Scenes, keep their order
  // behind them.
  EXPECT_EQ(gather(catalogue, indices, b_first), (std::vector<std::size_t>{1, 5, 0, 2, 4, 3}));
  EXPECT_EQ(all_groups(catalogue, gather(catalogue, indices, {})),
            (std::vector<std::string>{"a", "a/q", "b", "Scenes", "Pages"}));
}

TEST(Catalogue, FiltersMatchEveryWordAndBlanksMatchAll) {
  const Catalogue catalogue = stories({"Data/Grid wide", "Data/Empty", "Other"});
  const auto words = filter_words("  GRID   data ");
  EXPECT_EQ(words, (std::vector<std::string>{"grid", "data"}));
  // Words may come in any order and may match in the group as well as the title: "data" is found
  // in the group here.
  EXPECT_TRUE(matches(catalogue, 0, words));
  EXPECT_FALSE(matches(catalogue, 1, words));
  EXPECT_TRUE(filter_words(" \t ").empty());
  EXPECT_TRUE(matches(catalogue, 2, filter_words("   ")));
}

TEST(Catalogue, RowsFollowFoldsOnlyWithoutAFilter) {
  const Catalogue catalogue = stories({"a/b/c", "a/d", "e/f"});
  const std::vector<std::size_t> order = gather(catalogue, all(catalogue), {});
  const std::vector<std::string> none, folded_b = {"a/b"}, folded_a = {"a"};
  const std::vector<std::string> no_words, blanks = filter_words("  ");
  const std::vector<std::string> words = filter_words("d");

  EXPECT_EQ((TreeView{catalogue, order, none, no_words}.rows()),
            (std::vector<Row>{Row::header("a", 0, 0), Row::header("a/b", 0, 1), Row::story(0, 2),
                              Row::story(1, 1), Row::header("e", 2, 0), Row::story(2, 1)}));
  // A folded group keeps its own header and loses what is below it: story 0 goes, while story 1,
  // directly in a, stays.
  EXPECT_EQ((TreeView{catalogue, order, folded_b, no_words}.rows()),
            (std::vector<Row>{Row::header("a", 0, 0), Row::header("a/b", 0, 1), Row::story(1, 1),
                              Row::header("e", 2, 0), Row::story(2, 1)}));
  // Folding a hides the nested a/b header too, though a/b itself is not folded.
  EXPECT_EQ((TreeView{catalogue, order, folded_a, no_words}.rows()),
            (std::vector<Row>{Row::header("a", 0, 0), Row::header("e", 2, 0), Row::story(2, 1)}));
  // A filter of blanks is no filter at all: folds still count.
  EXPECT_EQ((TreeView{catalogue, order, folded_a, blanks}.rows()).size(), 3);
  // With words the fold on a is ignored, and groups without a match, a/b and e, lose their
  // headers. The header of a keeps its number 0 although story 0 is filtered out.
  EXPECT_EQ((TreeView{catalogue, order, folded_a, words}.rows()),
            (std::vector<Row>{Row::header("a", 0, 0), Row::story(1, 1)}));
  EXPECT_EQ((TreeView{catalogue, order, folded_a, words}.count("a")), 1);
  // The count covers the stories inside a folded group, nested ones included.
  EXPECT_EQ((TreeView{catalogue, order, folded_a, no_words}.count("a")), 2);
}

TEST(Folds, FoldLoadStoreAndSettle) {
  std::vector<std::string> folded;
  // The result tells whether the list changed: unfolding what is not folded, or folding what
  // already is, gives false.
  EXPECT_FALSE(fold(folded, "a", FoldMode::Unfold));
  EXPECT_TRUE(fold(folded, "a", FoldMode::Toggle));
  EXPECT_FALSE(fold(folded, "a", FoldMode::Fold));
  EXPECT_TRUE(fold(folded, "a/b", FoldMode::Fold));
  EXPECT_TRUE(fold(folded, "a", FoldMode::Toggle));
  // Unfolding a leaves the fold of a/b inside it alone.
  EXPECT_EQ(folded, std::vector<std::string>{"a/b"});

  const std::vector<std::string> groups = {"a", "a/b", "c", "d"};
  const std::vector<std::string> stored = {"a", "a/b", "gone"};
  // The last argument sets what the stored list means: false for the folded groups, true for the
  // open ones. Either way "gone" is dropped, as no such group exists.
  EXPECT_EQ(loaded_folds(stored, groups, false), (std::vector<std::string>{"a", "a/b"}));
  std::vector<std::string> collapsed = loaded_folds(stored, groups, true);
  EXPECT_EQ(collapsed, (std::vector<std::string>{"c", "d"}));
  fold(collapsed, "c", FoldMode::Unfold);
  // Saving reverses the loading: only d is still folded, so the open groups a, a/b and c are
  // stored.
  EXPECT_EQ(stored_folds(collapsed, groups, true), (std::vector<std::string>{"a", "a/b", "c"}));
  EXPECT_EQ(stored_folds(collapsed, groups, false), std::vector<std::string>{"d"});

  const std::vector<std::string> b = {"a/b"}, both = {"a/b", "a"};
  const std::optional<std::string> on_c = "a/b/c", none;
  EXPECT_EQ(settled_header(on_c, {}, b, false), "a/b");
  // With both a/b and a folded, the outermost one is chosen, because the header of a/b is itself
  // hidden.
  EXPECT_EQ(settled_header(on_c, {}, both, false), "a");
  // The last argument switches the folds off, so the header stays where it is.
  EXPECT_EQ(settled_header(on_c, {}, both, true), "a/b/c");
  EXPECT_EQ(settled_header(std::optional<std::string>("a"), {}, both, false), "a");
  const std::vector<std::string> only_a = {"a"};
  EXPECT_EQ(settled_header(none, std::optional<std::string>("a/b"), only_a, false), "a");
  // The second argument counts only when a fold hides it: a/b above settles on a, but nothing
  // folded holds x.
  EXPECT_EQ(settled_header(none, std::optional<std::string>("x"), only_a, false), std::nullopt);
}

}  // namespace
}  // namespace weft::playground
