/*
 * Exercises elements from building to reuse: builders change an El in place, clones share their
 * parts until one of them writes, and handlers find the state they were written for by its type.
 * Text tests follow byte ranges through case changes, copying and concealment, and input tests
 * check how a TextEdit model reaches the text shown. The Memo fixture simulates commits over one
 * cache, so what an earlier commit built decides what a later one builds again.
 */
#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "weft/el/el_data.h"
#include "weft/el/memo.h"

namespace weft::el {
namespace {

using testing::ElementsAre;
using testing::Field;

constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The main state in handler tests. Its counter shows whether a handler ran and on which object.
struct App {
  int presses = 0;
  edit::TextEdit name;

  void press() { ++presses; }
};

struct Controls {
  bool hovered = false;
};

TEST(Element, BuildersChangeInPlaceAndSurviveBeingAssignedBack) {
  // The nullopt child is skipped, so three arguments give two children.
  El card = column(text("a"), std::nullopt, row().key("b"));
  card.fill(kRed);
  // w returns the element it was called on, so this assigns card to itself and must not lose the
  // fill set before.
  card = card.w(10);
  EXPECT_EQ(card->visual.fill, kRed);
  ASSERT_EQ(card->children.size(), 2);

  // The source lives inside the element being overwritten, so the child has to be taken out before
  // the old children are released.
  card = std::move(card->children[1]);
  EXPECT_EQ(card->key, "b");
}

TEST(Element, ClonesShareTheirPartsUntilOneChanges) {
  App app;
  Tx tx;
  El first = text("a").shadow(kRed, 1, 2).focusable().on_press(&App::press);
  El second = first.clone();
  EXPECT_TRUE(first->text.same_object(second->text));

  // Each call writes to a part that first also holds, so second must get its own copy of that part
  // before the change.
  second.outline(kBlue, 1).focus_selected(true).wrap().on_press([](App& a) { a.presses = -9; });
  EXPECT_FALSE(first->visual.cold->outline);
  EXPECT_FALSE(first->focus->selected);
  EXPECT_FALSE(first->text->wrap);
  // Still the handler that adds one; running the clone's would leave -9.
  first->handlers->on_press(States::of(app), tx);
  EXPECT_EQ(app.presses, 1);
  EXPECT_NE(first->handlers, second->handlers);
}

TEST(Element, BuildersWithNothingToStoreCreateNoParts) {
  // Each builder gets a value that amounts to nothing, or sets something the row has no text or
  // input for. None may allocate an optional part, which keeps plain elements small.
  const El plain = row()
                       .help("")
                       .border_dash(4, 0)
                       .linear_gradient({}, 0)
                       .color(kRed)
                       .wrap()
                       .hover_delays(0, 0)
                       .token_motion(weft_motion::Spring::instant())
                       .mt(0)
                       .on_edit(&App::name)
                       .modal_click_outside(true)
                       .stick_to_bottom();
  EXPECT_FALSE(plain->visual.cold || plain->extras || plain->handlers || plain->text ||
               plain->input || plain->style.has_cold_part());
}

TEST(Element, TheInstantSpringMarksMotionOffUntilAnotherReplacesIt) {
  El element = row().motion(weft_motion::Spring::instant());
  // Switching motion off is itself stored, unlike the instant token_motion above, and a later real
  // spring must clear the flag.
  EXPECT_TRUE(element->visual.cold->motion_off);
  EXPECT_FALSE(element.motion({0.35f, 0.12f})->visual.cold->motion_off);
}

TEST(Element, AVirtualListMarksAllItsAncestors) {
  const El root = row().children(std::vector{1, 2}, [](int index) {
    // Only the second item, index 2, misses the condition; index 1 gets the list, so the mark must
    // climb to its column and the root but not reach the sibling.
    return column(row().when(index == 1, [](El& list) { list.virtualize(20); }));
  });
  EXPECT_TRUE(root->has_virtual && root->children[0]->has_virtual);
  EXPECT_FALSE(root->children[1]->has_virtual);
}

TEST(Element, GradientStopsAreCleanedUp) {
  const auto at = [](float position) { return Field(&GradientStop::position, position); };
  // The stop at NAN is dropped. The one left is spread over 0 to 1, so there are still two stops
  // to draw between.
  EXPECT_THAT(normalize_gradient_stops({{0.3f, kRed}, {NAN, kBlue}}),
              ElementsAre(GradientStop{0, kRed}, GradientStop{1, kRed}));
  // Positions outside 0 to 1 are clamped and come out in ascending order.
  EXPECT_THAT(normalize_gradient_stops({{1.5f, kRed}, {-2, kBlue}}), ElementsAre(at(0), at(1)));

  std::vector<GradientStop> ten;
  // Ten stops are added from 9/16 down to 0. After sorting, the first eight stay, so the last is
  // 7/16. Sixteenths are exact in float, which allows the plain equality check.
  for (int i = 9; i >= 0; --i) ten.push_back({static_cast<float>(i) / 16, kRed});
  El element = row().linear_gradient(ten, 1);
  EXPECT_EQ(element->visual.cold->gradient->stops.back().position, 7.0f / 16);
  // An angle that is not finite also removes the gradient set a moment ago.
  EXPECT_FALSE(element.linear_gradient(ten, kInfinity)->visual.cold->gradient);
}

TEST(Handlers, RunOnWhicheverStateHasTheirType) {
  App app;
  Controls controls;
  const States states{AnyState::of(app), AnyState::of(controls)};
  Tx tx;
  // The two handlers name different state types, and the press handler also asks for the Tx; each
  // must be given what its parameters name.
  const El element = row()
                         .on_hover_change([](Controls& c, bool on) { c.hovered = on; })
                         .on_press([](App& a, Tx& sink) { a.press(), sink.blur(); });
  element->handlers->on_hover_change(states, true, tx);
  element->handlers->on_press(states, tx);
  EXPECT_TRUE(controls.hovered && app.presses == 1 && tx.requests.blur);
  EXPECT_EQ(element->role, "button");
  EXPECT_EQ(EditAccessor(&App::name)(states), &app.name);

  // A press handler whose state type is absent ends the process, while the Reply below is silently
  // skipped, so presses stays at 1.
  EXPECT_DEATH(element->handlers->on_press(States::of(controls), tx),
               "handler registered for a different state type than the app's");
  const Reply<Tx&> reply = [](App& a) { a.press(); };
  reply(States::of(controls), tx);
  EXPECT_EQ(app.presses, 1);
}

TEST(Handlers, OutliveTheirLastOwnerWhileTheyRun) {
  App app;
  Tx tx;
  TxHandler handler;
  auto captured = std::make_shared<int>();
  // The weak pointer watches the captured value without owning it, since the lambda takes over the
  // only shared pointer.
  const std::weak_ptr<int> alive = captured;
  handler = [&, captured = std::move(captured)](App&) {
    // Clears the handler from inside its own call. The callable must stay alive until the call
    // returns, or the captures used on the next line would be gone.
    handler = {};
    EXPECT_FALSE(alive.expired());
  };
  handler(States::of(app), tx);
  EXPECT_TRUE(alive.expired());
}

TEST(Handlers, DropsAreSplitByExtension) {
  const std::vector<std::string> paths{"/a.png", "c.gif", "B.JPG", "/x/.png", "y.png/none"};
  El zone = row().accepts_extensions({"..PNG", "jpg"});
  // With extensions set but no drop handler, all paths are rejected.
  EXPECT_EQ(zone->handlers->drop->split(paths).rejected, paths);

  const auto split = zone.on_drop_files([](App&) {})->handlers->drop->split(paths);
  EXPECT_THAT(split.accepted, ElementsAre("/a.png", "B.JPG"));
  // "/x/.png" is a bare dot file without an extension, and in "y.png/none" the dot belongs to a
  // directory. Matching ignores case and the leading dots given to accepts_extensions.
  EXPECT_THAT(split.rejected, ElementsAre("c.gif", "/x/.png", "y.png/none"));
}

TEST(Text, ACaseTransformCarriesRangesAndKeepsTheSource) {
  // The middle letter takes bytes 1 to 3. Its uppercase form is two characters in three bytes, so
  // the link's end moves from 3 to 4.
  El element = text("aŉb").uppercase().links({{.start = 1, .end = 3}});
  TextSpec& spec = element->text.write();
  spec.apply_case();
  EXPECT_EQ(spec.content, "AʼNB");
  EXPECT_EQ(spec.links[0].end, 4);
  EXPECT_EQ(spec.source_slice(0, 5), "aŉb");
  // Byte 3 is the N, half of the expanded letter. Its source cannot be split, so the slice returns
  // the whole letter.
  EXPECT_EQ(spec.source_slice(3, 4), "ŉ");
}

TEST(Text, SpansAreCutAtHighlights) {
  El element = rich("abcdefgh", {{.start = 0, .end = 5}, {.start = 5, .end = 8}})
                   .highlights({{.start = 2, .end = 3}, {.start = 3, .end = 5}});
  element->text.write().apply_case();
  const auto ends_at = [](std::uint32_t end) { return Field(&Span::end, end); };
  // Highlights end or start at 2, 3 and 5, so the first span breaks into 0 to 2, 2 to 3 and 3 to
  // 5, and the second stays whole.
  EXPECT_THAT(element->text->spans, ElementsAre(ends_at(2), ends_at(3), ends_at(5), ends_at(8)));
}

TEST(Text, CopiesLeaveOutUncopiedRangesAndSecrets) {
  // é takes two bytes, so the ranges remove "tw" and the first space, leaving "éone o". They are
  // given out of order on purpose.
  El element = text("é one two").uncopied(7, 9).uncopied(2, 3);
  EXPECT_EQ(element->text->copy_slice(0, 10), "éone o");
  // Byte 1 falls inside é, and a slice that would cut a character yields nothing.
  EXPECT_EQ(element->text->copy_slice(1, 10), std::nullopt);

  // Secret wins even though selectable is called after it: no copying, no selection and no cache
  // key.
  element.secret().selectable();
  EXPECT_EQ(element->text->copy_slice(0, 10), std::nullopt);
  EXPECT_FALSE(element->text->selectable || element->text->content_key(1));
  element->text.write().conceal();
  // A fixed twelve bullets, whatever the length, so the text's length does not show.
  EXPECT_EQ(element->text->content, "••••••••••••");
}

TEST(Text, AChangedCloneDoesNotKeepTheOriginalsCacheKey) {
  const El original = text("abc");
  const auto key = original->text->content_key(1);
  EXPECT_NE(original.clone().font({.size = 20})->text->content_key(1), key);
  // Colour is left out of the key, so a recoloured clone can reuse the cached result, while a new
  // font size cannot.
  EXPECT_EQ(original.clone().color(kRed)->text->content_key(1), key);
}

TEST(TextInput, ASecureEditShowsOnlyBullets) {
  El input = text_input(edit::TextEdit("abc").secure(), {});
  EXPECT_TRUE(input->text->secret && input->text->wrap_anywhere);
  EXPECT_EQ(input->text->content, "••••••••••••");

  // On a single line there is one bullet per character. The wrap and truncate calls that follow
  // have no effect on the input.
  input.single_line().wrap_anywhere().truncate();
  EXPECT_EQ(input->text->content, "•••");
  EXPECT_FALSE(input->text->wrap || input->text->elide);
}

TEST(TextInput, ShowsTheModelsOwnTextWithoutCopyingItButCopiesSecretsAndCompositions) {
  edit::TextEdit script(std::string(100'000, 'a'));
  // Equal data pointers prove sharing. The clone kept below must still show the old text after the
  // model is edited.
  El input = text_input(script, {});
  // A long script is shown, and outlives the model's next edit, without a copy of its own.
  EXPECT_EQ(input->text->content.data(), script.text().data());
  const El kept = input.clone();
  script.insert("b");
  EXPECT_EQ(kept->text->content, std::string(100'000, 'a'));

  edit::TextEdit composing("ab");
  composing.ime(Ime::preedit("x"));
  // The composition is part of what is shown but not of the model's text, so this string has to be
  // built.
  EXPECT_EQ(text_input(composing, {})->text->content, "abx");

  edit::TextEdit secret = edit::TextEdit("abc").secure();
  secret.revealed = true;
  El shown = text_input(secret, {});
  EXPECT_EQ(shown->text->content, "abc");
  // A revealed secret gets storage of its own, apart from the model's.
  EXPECT_NE(shown->text->content.data(), secret.text().data());
}

TEST(TextInput, PlainTextTakesExtraSpansAndLosesStaleLinks) {
  edit::TextEdit linked = edit::TextEdit::from_html("<a href='https://a.b'>select</a> 1");
  El input = text_input(linked, {}).extra_spans({{.start = 7, .end = 8, .color = kRed}});
  EXPECT_EQ(input->text->links.size(), 1);

  // The new model has plain text of the same length, so the old link's range would still fit.
  // Syncing must drop it by its source and keep the extra span.
  input->input.write().edit = edit::TextEdit("select 2");
  sync_input_text(*input->input, input->text.write());
  EXPECT_TRUE(input->text->links.empty());
  EXPECT_THAT(input->text->spans, ElementsAre(Span{.start = 7, .end = 8, .color = kRed}));
}

class Memo : public testing::Test {
 protected:
  /// One commit's worth of building.
  template <class View>
  El commit(View view) {
    // Taken before the scope opens, which starts a new generation. Entries that this commit does
    // not use stay below it and are dropped by keep_since.
    const std::uint64_t since = cache.generation() + 1;
    El root;
    {
      memo::Scope scope(cache, rects, context);
      root = view();
      reads = scope.reads();
    }
    cache.keep_since(since);
    return root;
  }

  // Builds two children under the key and counts how often that really happens. It asks for the
  // same size twice, which must be recorded as one read.
  El counted(std::string_view key, std::uint64_t inputs = 0) {
    return memo(key, inputs, [&] {
      ++builds;
      memo::layout_size("side");
      memo::layout_size("side");
      return column(text("a"), text("b"));
    });
  }

  memo::MemoCache cache;
  LayoutRects rects;
  memo::Context context;
  std::vector<LayoutRead> reads;
  int builds = 0;
};

TEST_F(Memo, RebuildsOnlyWhenSomethingItDependsOnChanges) {
  std::uint64_t inputs = 0;
  const auto view = [&] {
    // The outer entry must depend on all that the inner one read, or a change to "side" would stop
    // at the outer cache hit.
    return memo("outer", inputs, [&] { return row(counted("inner", inputs)); });
  };
  const auto builds_after = [&](auto change) {
    change();
    commit(view);
    return std::exchange(builds, 0);
  };
  EXPECT_EQ(builds_after([&] { rects.by_key["side"] = Rect{0, 0, 10, 10}; }), 1);
  EXPECT_EQ(builds_after([&] { rects.by_key["side"]->x = 50; }), 0);
  // The last commit built nothing, so this read was replayed from the cached entry. It covers the
  // size only, which is why moving x did not rebuild.
  EXPECT_THAT(reads, ElementsAre(LayoutRead{"side", LayoutRead::Same::Size}));
  EXPECT_EQ(cache.size(), 2);
  // Nothing in the view reads the caret key, so changing it costs no build.
  EXPECT_EQ(builds_after([&] { context.caret_key = 7; }), 0);
  EXPECT_EQ(builds_after([&] { rects.by_key["side"]->width = 10.01f; }), 1);
  EXPECT_EQ(builds_after([&] { context.key = 1; }), 1);
  EXPECT_EQ(builds_after([&] { inputs = 1; }), 1);

  // No scope has reached this generation yet, so nothing is dropped. The empty commit that follows
  // uses neither entry and clears both.
  cache.keep_since(cache.generation() + 1);
  EXPECT_EQ(cache.size(), 2);
  commit([] { return row(); });
  EXPECT_EQ(cache.size(), 0);
}

TEST_F(Memo, ChangingTheResultLeavesTheCachedSubtreeAlone) {
  // Adds a child to a memo result and dims it twice: 0.5 times 0.5 is 0.25. The cached children
  // must keep opacity 1.
  const El dimmed = commit([&] { return counted("m").child(row()).dim(0.5f).dim(0.5f); });
  ASSERT_EQ(dimmed->child_count(), 3);
  EXPECT_EQ(dimmed->visual.opacity, 0.25f);
  EXPECT_EQ(dimmed->child_at(0)->visual.opacity, 1);

  const El again = commit([&] { return counted("m"); });
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(again->child_at(0)->visual.opacity, 1);
}

TEST_F(Memo, APartialCommitKeepsWhatLiesOutsideRowsAndInKeptOnes) {
  commit([&] {
    return row(counted("outside"), memo::in_virtual_row(1, [&] { return counted("kept"); }),
               memo::in_virtual_row(2, [&] { return counted("gone"); }));
  });
  commit([] {
    // Says that only row 1 is still kept. The entry built in row 2 goes, while the one outside any
    // row stays although this commit does not use it.
    memo::Scope::current()->keep_rows({1});
    return row();
  });
  commit([&] { return row(counted("outside"), counted("kept")); });
  // Three builds from the first commit and none after it, so both remaining entries were found in
  // the cache.
  EXPECT_EQ(builds, 3);
  EXPECT_EQ(cache.size(), 2);
}

}  // namespace
}  // namespace weft::el
