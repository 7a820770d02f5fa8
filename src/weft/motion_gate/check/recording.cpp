/*
 * Builds the per-frame history that the motion checks read, and supplies the geometry, ancestry
 * and text helpers they share. `sample_with` numbers a frame and appends one snap per key to that
 * key's track, which keeps snaps in ascending order for the binary searches in `at` and
 * `paint_at`. Paints are matched to snaps by position, and grids to frames by index, so `add_grid`
 * has to follow the `sample_with` of its frame.
 */
#include "weft/motion_gate/check/recording.h"

#include <algorithm>
#include <ranges>
#include <unordered_set>

#include <fmt/format.h>

#include "weft/motion_gate/check/raster.h"

namespace weft::motion_gate::check {

// Null when the key had no element in that frame. The pointer leads into `snaps`, so sampling
// another frame can invalidate it.
const Snap* Track::at(Frame frame) const {
  const auto found = std::ranges::lower_bound(snaps, frame, {}, &std::pair<Frame, Snap>::first);
  return found != snaps.end() && found->first == frame ? &found->second : nullptr;
}

const runtime::Paint* Track::paint_at(Frame frame) const {
  const auto found = std::ranges::lower_bound(snaps, frame, {}, &std::pair<Frame, Snap>::first);
  if (found == snaps.end() || found->first != frame) return nullptr;
  const auto place = static_cast<std::size_t>(found - snaps.begin());
  // `paints` can be shorter than `snaps`, when the latest frames were sampled without paint, and
  // an entry can itself be empty.
  return place < paints.size() && paints[place] ? &*paints[place] : nullptr;
}

// Both lists grow by one per call, so they line up with frame numbers only if this runs once a
// frame. `Instant` is kept apart because the `kViewRunning` mask drops it.
void Recording::add_commits(bool scrolling, runtime::CommitWhy reasons) {
  commits.push_back({scrolling, reasons & kViewRunning});
  instants.push_back(reasons.has(runtime::CommitReason::Instant));
}

void Recording::add_grid(std::shared_ptr<const raster::Grid> grid) {
  // Frames without a grid are filled with null. With 5 frames sampled and 2 grids held, the list
  // grows to 4 and the new grid lands at index 4. A second grid for the same frame would land one
  // too far.
  grids.resize(std::max(grids.size(), frames > 0 ? frames - 1 : 0));
  grids.push_back(std::move(grid));
}

// `parent` is used only for a new track. Appending can reallocate `tracks`, so references into it
// don't survive this call.
std::size_t Recording::track_of(const std::string& key, std::optional<std::size_t> parent) {
  const auto [found, added] = index.try_emplace(key, tracks.size());
  if (added) tracks.push_back({.parent = parent, .key = key});
  return found->second;
}

// Expects parents to come before their children in `elements`: both the backward pass and the
// parent track lookup depend on it.
void Recording::sample_with(std::span<const runtime::ElementInfo> elements,
                            const runtime::Paints* paints) {
  // The count moves on at once, so an input recorded before this call carries this frame's number
  // and one recorded after it the next.
  const Frame frame = frames++;
  std::unordered_set<std::string_view> live;
  for (const runtime::ElementInfo& element : elements) {
    if (!element.exiting) live.insert(element.path);
  }
  // An index outside the list counts as no parent.
  const auto parent_of = [&](std::size_t at) -> std::optional<std::size_t> {
    const auto& parent = elements[at].parent;
    return parent && *parent < elements.size() ? parent : std::nullopt;
  };
  std::vector<bool> has_child(elements.size()), shown(elements.size());
  for (std::size_t at = 0; at < elements.size(); ++at) {
    if (const auto parent = parent_of(at)) has_child[*parent] = true;
  }
  // Going backwards settles children before their parents, so one pass carries `shown` all the way
  // up.
  for (std::size_t at = elements.size(); at-- > 0;) {
    const runtime::ElementInfo& element = elements[at];
    // A childless element counts as painting even without fill or text, while an empty container
    // shows only through its descendants.
    const bool paints_itself =
        element.opacity > 0.02f &&
        (element.fill.a > 0.01f || (element.text && !element.text->empty()) || !has_child[at]);
    if (paints_itself) shown[at] = true;
    if (const auto parent = parent_of(at); parent && shown[at]) shown[*parent] = true;
  }

  std::vector<std::size_t> track_at(elements.size());
  for (std::size_t at = 0; at < elements.size(); ++at) {
    const runtime::ElementInfo& element = elements[at];
    // When a path is both leaving and mounted again, the leaving one gets a track of its own, so
    // the two don't mix in one history. An element that leaves with no replacement stays on its
    // track.
    const bool leaving_copy = element.exiting && live.contains(element.path);
    const std::string key = leaving_copy ? element.path + " (leaving)" : element.path;
    const auto parent = parent_of(at);
    const std::optional parent_track =
        parent ? std::optional(track_at[*parent]) : std::optional<std::size_t>();
    const std::size_t index = track_at[at] = track_of(key, parent_track);
    // Taken only after `track_of`, which may have moved the tracks.
    Track& track = tracks[index];

    const auto bit = [](bool set, std::uint8_t value) { return set ? value : std::uint8_t{0}; };
    const std::uint8_t flags =
        bit(element.exiting, flag::leaving) | bit(element.scrolling_above, flag::scrolled) |
        bit(element.carried, flag::carried) | bit(element.intent != 0, flag::declared) |
        bit(element.bare_list, flag::exempt) | bit(element.role == "text", flag::text) |
        bit(shown[at], flag::shows);
    // A key that occurs twice in a frame keeps its first snap; a second would break the
    // one-per-frame order that the searches need.
    if (!track.snaps.empty() && track.snaps.back().first == frame) continue;
    // The link follows the latest frame that had a parent; a frame without one leaves it as it
    // was.
    if (parent_track) track.parent = parent_track;
    if (!track.first_text && element.text && !element.text->empty()) {
      track.first_text = element.text;
    }
    // Links count as words although they take focus. Empty words are skipped, so text that clears
    // and returns unchanged adds no entry.
    if (!element.focusable || element.role == "link") {
      if (element.text && !element.text->empty() &&
          (track.words.empty() || track.words.back().second != *element.text)) {
        track.words.emplace_back(frame, *element.text);
      }
    } else {
      const std::string value = element.text.value_or("");
      // Clearing a field is recorded, but starting out empty is not: "", "a", "" stores "a" and
      // then "".
      if (track.values.empty() ? !value.empty() : track.values.back().second != value) {
        track.values.emplace_back(frame, value);
      }
    }
    track.snaps.emplace_back(
        frame,
        Snap{.rect = element.rect,
             .shown = {element.visible.x, element.visible.y, std::max(element.visible.width, 0.0f),
                       std::max(element.visible.height, 0.0f)},
             .scroll = element.scroll,
             .opacity = element.opacity,
             .scale = element.scale,
             .phase = element.loop_phase ? static_cast<float>(*element.loop_phase)
                                         : std::numeric_limits<float>::quiet_NaN(),
             .flags = flags});
    if (paints) {
      // Fills in empty entries for earlier frames sampled without paint, so that the push lands
      // beside the snap just added.
      track.paints.resize(track.snaps.size() - 1);
      // Looked up by the plain path and the leaving state, not by the track's key with its suffix.
      const auto found = paints->find({element.path, element.exiting});
      track.paints.push_back(found != paints->end() ? std::optional(found->second) : std::nullopt);
    }
  }
}

// The widths are minimums: a longer name pushes the columns along and is not cut.
std::string Finding::text() const {
  return fmt::format("{:<16} {:<44} @{:<4} {}", rule, element, frame, message);
}

// No finite measurement reaches infinity, so a misspelt name silently turns its check off.
float rule(std::string_view name) {
  const auto found = std::ranges::find(RULES, name, &Rule::name);
  return found != RULES.end() ? found->threshold : std::numeric_limits<float>::infinity();
}

// Segments starting with "#" don't count as named but are kept once past the start:
// "app/list/#3/row/#1" becomes "list/#3/row/#1". With fewer than two named segments it starts at
// the one there is, or at the beginning.
std::string shorten(std::string_view path) {
  const std::vector<std::string_view> segments = split(path, '/');
  std::vector<std::size_t> named;
  for (std::size_t at = 0; at < segments.size(); ++at) {
    if (segments[at].empty() || segments[at].front() != '#') named.push_back(at);
  }
  const std::size_t from = named.size() >= 2 ? named[named.size() - 2]
                           : named.empty()   ? 0
                                             : named[0];
  std::string shortened;
  for (std::size_t at = from; at < segments.size(); ++at) {
    if (at > from) shortened += '/';
    shortened += segments[at];
  }
  return shortened;
}

std::string ticks(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool digit = text[at] >= '0' && text[at] <= '9';
    if (!digit) {
      out += text[at];
    } else if (at == 0 || !(text[at - 1] >= '0' && text[at - 1] <= '9')) {
      out += '#';
    }
  }
  return out;
}

// Always gives one part more than there are separators, so empty text yields one empty part. The
// parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos;
       start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

float overlap(const Rect& a, const Rect& b) {
  const float w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const float h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  // Each side is clamped before multiplying; otherwise rectangles apart on both axes would give a
  // positive area.
  return std::max(w, 0.0f) * std::max(h, 0.0f);
}

// Something outside the window gets a zero width or height, never a negative one.
Rect on_screen(const Recording& recording, const Snap& snap) {
  const Rect& shown = snap.shown;
  const float left = std::max(shown.x, 0.0f), top = std::max(shown.y, 0.0f);
  const float right = std::min(shown.x + shown.width, recording.width);
  const float bottom = std::min(shown.y + shown.height, recording.height);
  return {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

// Area alone decides: neither opacity nor `flag::shows` is looked at.
bool shows(const Recording& recording, const Snap& snap) {
  const Rect seen = on_screen(recording, snap);
  return seen.width * seen.height >= 1;
}

std::vector<std::size_t> chain(const Recording& recording, std::size_t track) {
  std::vector<std::size_t> found{track};
  // The size limit ends the walk if parent links ever form a cycle, which is conceivable because
  // they are updated from frame to frame.
  for (auto at = recording.tracks[track].parent; at && found.size() <= recording.tracks.size();
       at = recording.tracks[*at].parent) {
    found.push_back(*at);
  }
  return found;
}

bool is_ancestor(const Recording& recording, std::size_t ancestor, std::size_t of) {
  const auto all = chain(recording, of);
  // Skips the track itself, which `chain` always puts first, so a track is not its own ancestor.
  return std::ranges::find(all.begin() + 1, all.end(), ancestor) != all.end();
}

// Both ends count; a range with `first` after `last` holds nothing.
bool input_within(const Recording& recording, Frame first, Frame last) {
  return std::ranges::any_of(recording.inputs, [&](const Input& input) {
    return input.frame >= first && input.frame <= last;
  });
}

// Given a row, its label and an unrelated element, it returns the row and the unrelated one. An
// ancestor at any distance rules a track out, and duplicates in `set` stay duplicates.
std::vector<std::size_t> topmost(const Recording& recording, const std::vector<std::size_t>& set) {
  const std::unordered_set<std::size_t> members(set.begin(), set.end());
  std::vector<std::size_t> found;
  for (const std::size_t track : set) {
    const auto all = chain(recording, track);
    if (std::none_of(all.begin() + 1, all.end(),
                     [&](std::size_t at) { return members.contains(at); }))
      found.push_back(track);
  }
  return found;
}

}  // namespace weft::motion_gate::check
