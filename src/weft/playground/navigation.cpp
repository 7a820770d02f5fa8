/*
 * Turns one key press into a `Nav` value and looks variants up by name, changing nothing itself.
 * `nav` drops the keys that are not the playground's, then hands the rest to `in_side` or
 * `in_list`; the latter tries the story's triggers first and leaves movement to a `Tree` built
 * from the rows for that one key. What should change is described as a `Request` for the caller to
 * carry out, so the same state and key give the same answer. `find_variant` and `no_variant` stand
 * apart and work on names alone.
 */
#include "weft/playground/navigation.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"

namespace weft::playground {
namespace {

using Kind = Nav::Kind;

// Modes of a `Fold` request, carried in its `index`; the header rows in views.cpp send the toggle
// as a plain 2, so the numbers must agree.
constexpr std::size_t kUnfold = 0, kFold = 1, kToggle = 2;

Nav just(Kind kind) {
  return {kind};
}

Nav move_to(const Row& row) {
  if (row.is_header()) return Nav::asks({.kind = Request::Kind::Header, .name = row.path});
  return Nav::asks({.kind = Request::Kind::Select, .index = row.index});
}

Nav fold(const std::string& path, std::size_t mode) {
  return Nav::asks({.kind = Request::Kind::Fold, .name = path, .index = mode});
}

// Shift is ignored for ASCII letters, so J works as j; with Cmd held there is no character, which
// keeps shortcuts such as Cmd+J from stepping or firing a trigger.
std::optional<char32_t> character_of(const KeyEvent& event) {
  if (event.modifiers.cmd) return std::nullopt;
  const std::optional<char32_t> character = event.key.single_character();
  if (character && *character >= 'A' && *character <= 'Z') return *character - 'A' + 'a';
  return character;
}

// Even 'r' must be listed to count; it then asks for a replay, not a trigger.
std::optional<Nav> trigger_key(const NavView& view, std::optional<char32_t> character) {
  if (!character || std::ranges::find(view.triggers, *character) == view.triggers.end())
    return std::nullopt;
  if (*character == 'r') return Nav::asks({.kind = Request::Kind::Replay});
  return Nav::asks({.kind = Request::Kind::Trigger, .index = *character});
}

class Tree {
 public:
  explicit Tree(const NavView& view) : view_(view), rows_(view.rows) {
    for (std::size_t at = 0; at < rows_.size(); ++at) {
      const Row& row = rows_[at];
      if (!row.is_header()) stories_.push_back(at);
      const bool here = view.header ? row.is_header() && row.path == *view.header
                                    : !row.is_header() && row.index == view.current;
      // While `view.header` is set, the current story is not looked for; when the row sought is
      // not among the rows, `cursor_` stays empty.
      if (here && !cursor_) cursor_ = at;
    }
  }

  Nav on(const KeyEvent& event) const {
    // Past this point `stories_` has a front and a back, and `step_story` never divides by zero.
    if (stories_.empty()) return just(Kind::Unhandled);
    const bool command = event.modifiers.cmd, shift = event.modifiers.shift;
    const Row* on = cursor_ ? &rows_[*cursor_] : nullptr;
    if (const auto character = character_of(event); character == U'j' || character == U'k')
      return step_story(*character == U'j' ? 1 : -1);

    switch (event.key.kind) {
      case Key::Up:
        if (command) return move_to(rows_[stories_.front()]);
        // While filtering, Up from the first story or above leaves for the filter field instead of
        // wrapping: with rows header, story, story, position 1 goes to the filter and position 2
        // to row 1.
        if (!view_.filtering || (cursor_ && *cursor_ > stories_.front())) {
          if (!cursor_) return move_to(rows_.front());
          return move_to(rows_[*cursor_ == 0 ? rows_.size() - 1 : *cursor_ - 1]);
        }
        return just(Kind::FocusFilter);
      case Key::Down:
        if (command) return move_to(rows_[stories_.back()]);
        return move_to(rows_[cursor_ ? (*cursor_ + 1) % rows_.size() : 0]);
      case Key::Enter:
        if (on && on->is_header()) return fold(on->path, kToggle);
        return just(Kind::Unhandled);
      case Key::Left:
        if (!on) return just(Kind::Unhandled);
        if (!on->is_header()) return header_before(*cursor_, on->depth);
        if (folded(on->path) || view_.filtering) {
          const std::optional<std::string> up = parent(on->path);
          if (!up) return just(Kind::Unhandled);
          return Nav::asks({.kind = Request::Kind::Header, .name = *up});
        }
        return fold(on->path, kFold);
      case Key::Right:
        if (!on) return just(Kind::Unhandled);
        if (!on->is_header()) return shift ? just(Kind::Unhandled) : just(Kind::EnterSide);
        if (shift) return just(Kind::Unhandled);
        if (folded(on->path)) return fold(on->path, kUnfold);
        if (*cursor_ + 1 >= rows_.size()) return just(Kind::Unhandled);
        // A top-level header next means this group shows nothing under it, so Right stays instead
        // of slipping into the neighbouring group.
        if (const Row& next = rows_[*cursor_ + 1]; next.is_header() && next.depth == 0)
          return just(Kind::Unhandled);
        return move_to(rows_[*cursor_ + 1]);
      default: return just(Kind::Unhandled);
    }
  }

 private:
  bool folded(const std::string& path) const {
    return !view_.filtering && std::ranges::find(view_.folded, path) != view_.folded.end();
  }

  /// The header of the group of the story at `at`, `depth` levels deep.
  Nav header_before(std::size_t at, std::size_t depth) const {
    for (std::size_t back = at; back-- > 0;) {
      if (rows_[back].is_header() && rows_[back].depth < depth) return move_to(rows_[back]);
    }
    return just(Kind::Unhandled);
  }

  // `position` is a place in `stories_`. With stories at rows 1, 2 and 4 and the cursor on a
  // header at row 3, `lower_bound` gives 2: forward takes 2 - 1 + 1 = 2, row 4, and back takes 2 -
  // 1 = 1, row 2. With no cursor, forward starts at the first story and back at the last.
  Nav step_story(int step) const {
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(stories_.size());
    std::ptrdiff_t position = -1;
    if (cursor_) {
      // A header's place among the stories: just before the first story after it.
      const auto after = std::ranges::lower_bound(stories_, *cursor_);
      position = after - stories_.begin();
      if (rows_[*cursor_].is_header()) position -= step > 0 ? 1 : 0;
    } else if (step < 0) {
      position = 0;
    }
    // C++ keeps the sign in `%`, so `count` is added before the second one: -1 of 3 becomes 2.
    const std::ptrdiff_t next = ((position + step) % count + count) % count;
    return move_to(rows_[stories_[static_cast<std::size_t>(next)]]);
  }

  const NavView& view_;
  std::span<const Row> rows_;
  std::vector<std::size_t> stories_;
  std::optional<std::size_t> cursor_;
};

bool arrow_or_enter(const Key& key) {
  return key == Key::Up || key == Key::Down || key == Key::Left || key == Key::Right ||
         key == Key::Enter;
}

Nav in_list(const NavView& view, const KeyEvent& event) {
  const std::optional<char32_t> character = character_of(event);
  if (auto trigger = trigger_key(view, character)) return *trigger;
  if (character == U'/') return just(Kind::FocusFilter);
  if (event.key == Key::Tab)
    return just(event.modifiers.shift ? Kind::EnterStory : Kind::EnterSide);
  const Nav outcome = Tree(view).on(event);
  // Plain arrows and Enter that lead nowhere are swallowed, while the same keys with Cmd pass on.
  if (outcome.kind == Kind::Unhandled && !event.modifiers.cmd && arrow_or_enter(event.key))
    return just(Kind::Consumed);
  return outcome;
}

Nav in_side(const NavView& view, const KeyEvent& event) {
  const Key& key = event.key;
  if (key == Key::Left || key == Key::Escape || key == Key::Tab) return just(Kind::BackToList);
  if ((key == Key::Up || key == Key::Down) && !event.modifiers.cmd)
    return {.kind = Kind::CycleSide, .step = key == Key::Up ? -1 : 1};
  const std::optional<char32_t> character = character_of(event);
  if (character && *character >= U'1' && *character <= U'9') {
    const std::size_t digit = *character - U'0';
    // A digit beyond the variants falls through, so with three variants '5' can still be a
    // trigger.
    if (view.variants >= digit)
      return Nav::asks({.kind = Request::Kind::Variant, .index = digit - 1});
  }
  // Space stays unhandled here even if it is a trigger.
  if (character && *character != U' ') {
    if (auto trigger = trigger_key(view, character)) return *trigger;
  }
  return just(Kind::Unhandled);
}

}  // namespace

Nav nav(const NavView& view, const KeyEvent& event, Region region) {
  if (!view.open || region == Region::Stage || event.modifiers.alt || event.modifiers.ctrl)
    return just(Kind::Unhandled);
  return region == Region::Side ? in_side(view, event) : in_list(view, event);
}

std::optional<std::size_t> find_variant(std::span<const std::string> names, std::string_view text) {
  // A number in range wins over a name, and an exact name over a looser one: with "long" and
  // "LONG", "LONG" gives 1 and "Long" gives 0.
  if (const auto number = parse_index(text); number && *number >= 1 && *number <= names.size())
    return static_cast<std::size_t>(*number - 1);
  if (const auto named = std::ranges::find(names, text); named != names.end())
    return static_cast<std::size_t>(named - names.begin());
  const auto loosely = std::ranges::find_if(
      names, [&](const std::string& name) { return base::ascii::equal_ignoring_case(name, text); });
  if (loosely != names.end()) return static_cast<std::size_t>(loosely - names.begin());
  return std::nullopt;
}

std::string no_variant(std::span<const std::string> names, std::string_view text,
                       std::string_view story) {
  if (names.empty()) return fmt::format("{} has no variants", base::debug_quoted(story));
  return fmt::format("no variant {} of {}; it has: {}", base::debug_quoted(text),
                     base::debug_quoted(story), fmt::join(names, ", "));
}

}  // namespace weft::playground
