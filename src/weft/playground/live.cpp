/*
 * Holds the playground's running state: the catalogue of scenes and pages, the current entry, its
 * state, and the queue of requests that change them. `apply` drains the queue once per commit, and
 * its stage changes end in `select`, which leaves the old story, makes a state if needed and fires
 * the replay trigger. Triggers only queue actions or reach the story; `poll_stage` runs them later
 * against the clock. One index space serves throughout, scenes first and pages after, so comparing
 * an index with `catalogue_.scenes` tells the two apart. A scene's state lives in `staged`, a
 * page's in `page_states_`, and neither outlives `close`.
 */
#include "weft/playground/live.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/debug_quoted.h"
#include "weft/core/scene_clock.h"
#include "weft/playground/folds.h"

namespace weft::playground {
namespace {

constexpr double kSceneInterval = 1.0 / 60;
// Bounds one poll, because an action may queue another that is due at once; the rest wait for the
// next poll.
constexpr std::size_t kActionsPerPoll = 64;
// Lets an action run now when rounding puts its due time just past the clock.
constexpr double kDueSlack = 0.000001;

// Turns declared scene names into catalogue indices, moving the values out of `declared`. Only
// scenes are searched, so a page's name is reported and dropped like an unknown one.
template <class List>
auto resolved(List&& declared, const Catalogue& catalogue) {
  using Value = std::remove_cvref_t<decltype(declared.front().second)>;
  std::vector<std::pair<std::size_t, Value>> out;
  std::vector<std::size_t> scenes(catalogue.scenes);
  for (std::size_t index = 0; index < scenes.size(); ++index) scenes[index] = index;
  for (auto& [name, value] : declared) {
    if (const auto found = find_in(catalogue, name, scenes)) {
      out.emplace_back(*found, std::move(value));
    } else {
      fmt::print(stderr,
                 "weft: the playground has a trigger, side column or stage for {}, which isn't one "
                 "of AppSpec::scenes\n",
                 base::debug_quoted(name));
    }
  }
  return out;
}

}  // namespace

bool Staged::run(el::Tx& tx, std::vector<KeyEvent>& keys, double now) {
  const double limit = now + kDueSlack;
  bool ran = false;
  for (std::size_t count = 0; count < kActionsPerPoll; ++count) {
    auto due = queue.end();
    for (auto entry = queue.begin(); entry != queue.end(); ++entry) {
      // The strict comparison keeps actions with equal due times in the order they were queued.
      if (entry->due <= limit && (due == queue.end() || entry->due < due->due)) due = entry;
    }
    if (due == queue.end()) break;
    // Taken out of the queue before it runs, because the action may push to the same vector and so
    // invalidate references into it.
    Queued running = std::move(*due);
    queue.erase(due);
    // Follow-ups count from the due time, not from the clock: an action due at 2.0 that runs at
    // 2.01 and asks for 0.5 more gets 2.5, so delays don't add up.
    Play play(tx, queue, keys, running.due);
    running.action(made.state, play);
    ran = true;
  }
  if (!queue.empty()) {
    const double next = std::ranges::min_element(queue, {}, &Queued::due)->due;
    // At 4.5 with the next action due at 5, the wake comes after just under 0.5 seconds. Actions
    // left over by the limit are already due and give 0, and an infinite due time asks for no
    // wake.
    const double wait = std::max(0.0, next - limit);
    if (std::isfinite(wait)) tx.wake_after(wait);
  }
  return ran;
}

Live::Live(Declaration declaration, Spec spec, bool live_window_flag)
    : live_window(live_window_flag), spec_(std::move(spec)) {
  controls.saver = declaration.widths.save;
  widths_loader_ = std::move(declaration.widths.load);

  // Scenes are named before pages, and the count is taken between the two; this makes `index -
  // catalogue_.scenes` the position in `pages_` and `page_states_`.
  for (const app::Scene& scene : spec_.scenes) catalogue_.names.push_back(scene.name);
  catalogue_.scenes = catalogue_.names.size();
  for (const Page& each : declaration.pages) catalogue_.names.push_back(each.name);
  pages_ = std::move(declaration.pages);
  sizes_ = std::move(declaration.sizes);
  folds_ = std::move(declaration.folds);
  page_states_.resize(pages_.size());
  chosen.assign(catalogue_.size(), 0);

  triggers_ = resolved(declaration.triggers, catalogue_);
  sides_ = resolved(declaration.sides, catalogue_);
  frames_ = resolved(declaration.frames, catalogue_);
  // Each variant is rearranged into a scene name and a value, the shape `resolved` takes, so
  // unknown scenes are reported in the same way.
  std::vector<std::pair<std::string, std::pair<std::string, el::Handler<void()>>>> variants;
  for (Variant& variant : declaration.variants)
    variants.push_back({variant.story, {variant.name, std::move(variant.apply)}});
  for (auto& [index, named] : resolved(variants, catalogue_))
    variants_.emplace_back(index, std::move(named.first), std::move(named.second));

  std::vector<std::size_t> shown;
  for (std::size_t index = 0; index < catalogue_.size(); ++index) {
    // The filter hides a scene from `order` only. Its catalogue index stays, so the indices
    // resolved above remain valid, and pages are never filtered.
    if (index < catalogue_.scenes && declaration.scene_filter &&
        !declaration.scene_filter(catalogue_.names[index])) {
      continue;
    }
    shown.push_back(index);
  }
  order = gather(catalogue_, shown, declaration.group_order);
  current = order.empty() ? 0 : order.front();
  // `all_groups` reads `order`, so this has to follow `gather`.
  if (folds_.collapsed) folded = all_groups();

  make_state_ = std::move(declaration.make_state);
  sync_ = std::move(declaration.sync);
  typing_ = std::move(declaration.typing);
  is_dark_ = std::move(declaration.is_dark);
  toggle = declaration.toggle;
  show_bar = declaration.show_bar;
  if (widths_loader_) {
    const auto [sidebar, side] = std::exchange(widths_loader_, nullptr)();
    controls.set_widths(sidebar, side);
  }
}

// Null for scenes and for pages that view the application's own state; callers use this to tell
// such pages from stories.
Story* Live::story(std::size_t index) const {
  const Page* found = page(index);
  return found ? found->story.get() : nullptr;
}

// Empty until `select` has made the story's state, and again after a replay or close has dropped
// it.
std::optional<AnyState> Live::page_state(std::size_t index) const {
  if (!is_page(index)) return std::nullopt;
  const auto& state = page_states_[index - catalogue_.scenes];
  if (!state) return std::nullopt;
  return state->state;
}

std::vector<std::string> Live::filter_words() const {
  return playground::filter_words(controls.filter.text());
}

std::vector<Row> Live::rows() const {
  const std::vector<std::string> words = filter_words();
  return TreeView{catalogue_, order, folded, words}.rows();
}

std::vector<std::string> Live::all_groups() const {
  return playground::all_groups(catalogue_, order);
}

// Goes by the visible rows, so stories inside folded groups can be passed over, unlike in
// `first_match`.
std::optional<std::size_t> Live::first_shown() const {
  for (const Row& row : rows()) {
    if (!row.is_header()) return row.index;
  }
  return std::nullopt;
}

std::optional<std::size_t> Live::first_match() const {
  const std::vector<std::string> words = filter_words();
  // With the cursor on a story that already matches, there is nothing to pick, so Enter in the
  // filter doesn't restage it.
  if (!header && current < story_count() && matches(catalogue_, current, words))
    return std::nullopt;
  for (std::size_t index : order) {
    if (matches(catalogue_, index, words)) return index;
  }
  return std::nullopt;
}

std::vector<std::string> Live::variants_of(std::size_t index) const {
  std::vector<std::string> names;
  for (const auto& [story, name, apply] : variants_) {
    if (story == index) names.push_back(name);
  }
  return names;
}

std::vector<std::string> Live::variant_names(std::size_t index) const {
  if (index < catalogue_.scenes) return variants_of(index);
  if (Story* found = story(index)) return found->variants();
  return {};
}

std::vector<std::pair<char32_t, std::string>> Live::triggers() const {
  std::vector<std::pair<char32_t, std::string>> list;
  if (current < catalogue_.scenes) {
    for (const auto& [index, trigger] : triggers_) {
      if (index == current) list.emplace_back(trigger.key, trigger.label);
    }
  } else if (Story* found = story(current)) {
    if (page_state(current)) list = found->triggers();
  } else {
    // A page that views the application's state has no triggers, not even Replay.
    return list;
  }
  // Replay always leads the list: it is added when the story declares no `r`, and a declared one
  // keeps its own label. A list with keys a, r, b becomes r, a, b.
  const auto replay = std::ranges::find(list, U'r', &std::pair<char32_t, std::string>::first);
  if (replay == list.end()) {
    list.insert(list.begin(), {U'r', "Replay"});
  } else {
    std::rotate(list.begin(), replay, replay + 1);
  }
  return list;
}

// Counts declared triggers only, not the Replay that `triggers` adds.
bool Live::offers_triggers(std::size_t index) const {
  if (index < catalogue_.scenes)
    return std::ranges::any_of(triggers_, [&](const auto& entry) { return entry.first == index; });
  Story* found = story(index);
  return found && !found->triggers().empty();
}

Frame Live::frame_of(float stage_width) const {
  if (current < catalogue_.scenes) {
    Frame frame = Frame::Sized;
    for (const auto& [index, declared] : frames_) {
      // The loop doesn't stop at a match, so the last frame declared for a scene wins.
      if (index == current) frame = declared;
    }
    return frame;
  }
  if (Story* found = story(current)) return found->frame(stage_width);
  return Frame::Sized;
}

std::optional<std::size_t> Live::resolve(const std::string& name) const {
  return find_in(catalogue_, name, order);
}

// Checks a name and variant and records the variant as chosen, without showing anything; the
// caller opens the story afterwards. Each error returns before any change is made. Only entries in
// `order` can be found, so a filtered scene is reported as missing.
std::expected<void, std::string> Live::open_at(const std::optional<std::string>& name,
                                               const std::optional<std::string>& variant) {
  std::size_t index = current;
  if (name) {
    const auto found = resolve(*name);
    if (!found) {
      std::vector<std::string> names;
      for (std::size_t each : order) names.push_back(catalogue_.names[each]);
      return std::unexpected(fmt::format("no story {} in the playground; it has: {}",
                                         base::debug_quoted(*name), fmt::join(names, ", ")));
    }
    index = *found;
  }
  if (!variant) return {};
  if (index >= story_count()) return std::unexpected(no_variant({}, *variant, ""));
  const std::vector<std::string> names = variant_names(index);
  const auto picked = find_variant(names, *variant);
  if (!picked) return std::unexpected(no_variant(names, *variant, catalogue_.names[index]));
  chosen[index] = *picked;
  // The kept state was made for the earlier variant; dropping it makes the next `select` build one
  // for the new choice.
  if (is_page(index)) page_states_[index - catalogue_.scenes].reset();
  return {};
}

void Live::load_once() {
  if (folds_.load) {
    // The exchange empties the loader as it is called, so later commits don't load again over the
    // user's folds.
    const std::vector<std::string> stored = std::exchange(folds_.load, nullptr)();
    folded = loaded_folds(stored, all_groups(), folds_.collapsed);
  }
  if (widths_loader_) {
    const auto [sidebar, side] = std::exchange(widths_loader_, nullptr)();
    controls.set_widths(sidebar, side);
  }
}

void Live::save_folds() const {
  if (folds_.save) folds_.save(stored_folds(folded, all_groups(), folds_.collapsed));
}

// Foretells what `apply` will do to the stage while leaving the requests queued. A single request
// that moves to another story is enough to stop sparing the side column's focus, whatever else is
// queued.
Live::Pending Live::pending() const {
  Pending pending;
  for (const Request& each : requests_) {
    using enum Request::Kind;
    switch (each.kind) {
      case Replay:
      case Variant: pending.stage = true; break;
      case Open:
      case OpenAt:
      case Close:
      case Toggle:
      case Select:
        pending.stage = true;
        pending.spares_side = false;
        break;
      default: break;
    }
  }
  return pending;
}

bool Live::apply(AnyState application, double clock) {
  now = clock;
  // Stored folds must be in place before any request runs, since revealing a story edits the list
  // and may save it.
  load_once();
  // The queue is emptied before the loop, so a request made by a handler during it waits for the
  // next commit instead of changing the list being walked.
  const std::vector<Request> taken = std::exchange(requests_, {});
  for (const Request& each : taken) {
    using enum Request::Kind;
    switch (each.kind) {
      case Open: open_named(each.name, application); break;
      case OpenAt: {
        const auto opened = open_at(each.name, each.variant);
        // A wrong name or variant is only reported. The playground still opens, on the named story
        // if there is one and otherwise on the current one.
        if (!opened) fmt::print(stderr, "weft: Tx::open_playground_at: {}\n", opened.error());
        open_named(each.name, application);
        break;
      }
      case Close: close(application); break;
      case Toggle:
        if (open) {
          close(application);
        } else {
          open = true;
          show(current, false, application);
        }
        break;
      case Select:
        // Revealing comes first because it clears the header cursor and unfolds the story's
        // groups, so the selection ends up visible.
        reveal(each.index);
        select(each.index, application);
        break;
      case Replay: replay(application); break;
      case Sync: run_sync(application); break;
      case Variant:
        // The current story may have changed since the request was queued, so an index past its
        // variants is ignored.
        if (current < story_count() && variant_names(current).size() > each.index) {
          chosen[current] = each.index;
          replay(application);
        }
        break;
      case Trigger: trigger(static_cast<char32_t>(each.index)); break;
      case Appearance:
        appearance = static_cast<std::uint8_t>(std::min<std::size_t>(each.index, 2));
        break;
      case Size: size = each.index; break;
      case ReduceMotion: reduce_motion = each.index != 0; break;
      case Header: header = each.name; break;
      case Fold:
        // Folds can't change while filtering. The index is capped at the last mode, so 7 acts as
        // Toggle, and the folds are saved only if the list changed.
        if (each.name && !filtering() &&
            fold(folded, *each.name, static_cast<FoldMode>(std::min<std::size_t>(each.index, 2)))) {
          save_folds();
        }
        settle();
        break;
    }
  }
  // Runs once after all requests, since any of them may have folded a group over the cursor.
  settle();
  return !taken.empty();
}

void Live::open_named(const std::optional<std::string>& name, AnyState application) {
  const std::optional<std::size_t> found = name ? resolve(*name) : std::nullopt;
  if (!open) {
    open = true;
    // When closed, an unknown name falls back to the current story; when already open, it leaves
    // the stage untouched.
    show(found ? found : std::optional(current), found.has_value(), application);
  } else if (found) {
    reveal(*found);
    select(*found, application);
  }
}

void Live::show(std::optional<std::size_t> found, bool named, AnyState application) {
  const std::size_t index = found.value_or(current);
  // Opening without a name respects the user's folds, unless groups start collapsed and the story
  // would be hidden.
  if (folds_.collapsed || named) reveal(index);
  select(index, application);
}

void Live::run_sync(AnyState application) {
  if (staged && sync_) sync_(staged->made.state, application);
}

void Live::close(AnyState application) {
  // The story's state is handed over before `staged` is reset below, which releases it.
  if (staged && sync_) sync_(staged->made.state, application);
  open = false;
  header.reset();
  region = Region::List;
  controls.filter = edit::TextEdit();
  // Variant choices and page states go back to their beginnings, while `current` stays, so
  // reopening returns to the same story afresh.
  std::ranges::fill(chosen, 0);
  staged.reset();
  for (auto& state : page_states_) state.reset();
}

void Live::replay(AnyState application) {
  if (is_page(current)) {
    if (!story(current)) return;
    // `select` keeps an existing page state, so it has to be dropped here for the story to start
    // over. Scenes need no such step, as `select` always remakes them.
    page_states_[current - catalogue_.scenes].reset();
  }
  select(current, application);
}

void Live::reveal(std::size_t index) {
  header.reset();
  if (index >= story_count()) return;
  bool changed = false;
  // Each enclosing group must be open for the row to show: for a story in A/B, both A and A/B
  // leave the folded list.
  for (const std::string& prefix : groups_of(group(index).first)) {
    changed |= std::erase(folded, prefix) > 0;
  }
  if (changed) save_folds();
}

Made Live::make_scene_state(AnyState application) {
  if (make_state_) return make_state_(application);
  runtime::Application made = spec_.remake(spec_.arguments);
  // The storage travels with the state that refers to it, so the state lives as long as the
  // `Made`.
  return {std::move(made.storage), made.state};
}

void Live::select(std::size_t index, AnyState application) {
  // The old story is synced and left while `current` and `staged` still refer to it; after the
  // lines below they would name the new one.
  run_sync(application);
  if (auto state = page_state(current); state && story(current)) story(current)->leave(*state);
  // With no stories there is nothing to stage: the stage shows its empty text.
  if (story_count() == 0) {
    current = 0;
    staged.reset();
    ++generation;
    return;
  }
  // An index past the end picks the last story.
  current = std::min(index, story_count() - 1);
  staged.reset();
  ++generation;

  bool made = false;
  if (current < catalogue_.scenes) {
    // The state's making and the scene's setup both run under a scene clock started from `now`.
    const SceneClockScope clock({now, kSceneInterval});
    Staged fresh{make_scene_state(application), {}};
    spec_.scenes[current].apply(States{fresh.made.state});
    std::size_t position = 0;
    for (const auto& [story_index, name, apply] : variants_) {
      if (story_index != current) continue;
      // `position` counts this scene's variants only. For variants of scenes 0, 1, 1, with scene 1
      // current and choice 1, the third entry is applied. Choice 0 applies the first one, and a
      // scene without variants is left as made.
      if (position++ == chosen[current]) {
        apply(States{fresh.made.state});
        break;
      }
    }
    staged = std::move(fresh);
    // Scenes are made anew at each selection, whereas a page's story keeps its state between
    // visits and is made only if it has none.
    made = true;
  } else if (Story* found = story(current); found && !page_state(current)) {
    const SceneClockScope clock({now, kSceneInterval});
    page_states_[current - catalogue_.scenes] = found->make(application, chosen[current]);
    made = true;
  }
  // A fresh state starts with its replay trigger, if one is declared. This needs the state in
  // place and the playground open, or `trigger` does nothing.
  if (made) trigger(U'r');
}

// Moves the cursor to a visible row after folds change. The current story's group matters only
// when no header holds the cursor.
void Live::settle() {
  if (!open) return;
  std::optional<std::string> group_path;
  if (!header && current < story_count()) group_path = group(current).first;
  header = settled_header(header, group_path, folded, filtering());
}

// Gathers a picture of the list for the free `nav` and changes nothing; the answer takes effect
// when the host carries it out.
Nav Live::nav(const KeyEvent& event, Region at) const {
  const std::vector<Row> shown = rows();
  std::vector<char32_t> keys;
  for (const auto& [key, label] : triggers()) keys.push_back(key);
  const NavView view{.open = open,
                     .rows = shown,
                     .header = header,
                     .current = current,
                     .filtering = filtering(),
                     .folded = folded,
                     .triggers = keys,
                     .variants = current < story_count() ? variant_names(current).size() : 0};
  return playground::nav(view, event, at);
}

bool Live::side_key(const KeyEvent& event, el::Tx& tx) {
  if (!open) return false;
  if (staged) {
    const auto side = std::ranges::find_if(sides_, [&](const auto& entry) {
      return entry.first == current && entry.second.form == Side::Form::TakesKeys;
    });
    if (side != sides_.end() && side->second.on_key &&
        side->second.on_key(staged->made.state, event, tx)) {
      return true;
    }
  } else if (Story* found = story(current)) {
    if (auto state = page_state(current); state && found->side_key(*state, event, tx)) return true;
  }
  // An unclaimed Left still counts as taken, so from a focused slot it doesn't go on to list
  // navigation.
  return event.key == Key::Left;
}

void Live::trigger(char32_t key) {
  if (!open) return;
  if (staged) {
    const auto found = std::ranges::find_if(triggers_, [&](const auto& entry) {
      return entry.first == current && entry.second.key == key;
    });
    // Queued at the current clock rather than run here, so a scene's action first runs in the next
    // poll, which supplies the `Tx`.
    if (found != triggers_.end()) staged->queue.push_back({now, found->second.queued()});
    return;
  }
  if (Story* found = story(current)) {
    if (auto state = page_state(current)) found->trigger(*state, key, now);
  }
}

bool Live::poll_stage(el::Tx& tx, double clock) {
  now = clock;
  if (!open) return false;
  if (staged) {
    bool changed = staged->run(tx, keys_, clock);
    // `|=` doesn't short-circuit, so the application's poll runs even when an action has already
    // changed the state.
    if (spec_.poll) changed |= spec_.poll(States{staged->made.state}, tx, clock);
    return changed;
  }
  if (Story* found = story(current)) {
    if (auto state = page_state(current)) return found->poll(*state, tx, keys_, clock);
  }
  return false;
}

bool Live::wants_poll() const {
  if (!open) return false;
  // A scene without a poll of its own needs frames only while actions are waiting.
  if (staged) return static_cast<bool>(spec_.poll) || !staged->queue.empty();
  Story* found = story(current);
  const auto state = page_state(current);
  return found && state && found->wants_poll(*state);
}

std::vector<KeyEvent> Live::take_keys() {
  keys_sent += keys_.size();
  return std::exchange(keys_, {});
}

States Live::states(AnyState application) {
  // Handlers get the shown story's state first and the chrome's controls second. The application's
  // state stays first when the playground is closed or the page views that state.
  AnyState first = application;
  if (open) {
    if (staged) {
      first = staged->made.state;
    } else if (auto state = page_state(current); state && story(current)) {
      first = *state;
    }
  }
  return {first, AnyState::of(controls)};
}

AnyState Live::key_state(AnyState application) const {
  if (!open) return application;
  // A story with its own state gives an empty answer, which keeps the application's key handler
  // from being run on a state of another type.
  if (story(current)) return {};
  return staged ? staged->made.state : application;
}

bool Live::typing(AnyState application) const {
  if (!typing_ || !open) return false;
  if (staged) return typing_(staged->made.state);
  if (story(current)) return false;
  return typing_(application);
}

// Records the focus and tells whether it differs from the last one seen, so a second call with the
// same key answers false.
bool Live::see_focus(const std::optional<std::string>& key) {
  if (key == focus_key_) return false;
  focus_key_ = key;
  return true;
}

}  // namespace weft::playground
