/*
 * Works out the help tips once a frame has been painted, from the targets and hit areas that
 * painting recorded. With native help it publishes the visible parts of each target as regions.
 * Otherwise it finds the target under the pointer, waits out the delay and appends a tip to the
 * display list. The help state carries the target's path, the time it was first pointed at and any
 * dismissal from one frame to the next.
 */
#include "weft/runtime/paint/help_tips.h"

#include <algorithm>
#include <cmath>
#include <ranges>
#include <span>

#include "weft/display/display_list.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/inspect/inspector.h"
#include "weft/runtime/paint/paint_options.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/state/help_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/text/glyphs.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/text/text_system.h"

namespace weft::runtime {
namespace {

// In points.
constexpr float kWidestText = 300;
constexpr Vec2 kPadding{7, 4};
constexpr float kRadius = 5;
constexpr float kGap = 6;
constexpr float kWindowMargin = 4;

struct Colors {
  Color fill, border, text;
};
constexpr Colors kLight{{0.98f, 0.98f, 0.98f, 1}, {0, 0, 0, 0.16f}, {0.11f, 0.11f, 0.11f, 1}};
constexpr Colors kDark{{0.17f, 0.17f, 0.17f, 1}, {1, 1, 1, 0.14f}, {0.93f, 0.93f, 0.93f, 1}};

/// Into [margin, extent − margin − size]; the near edge wins where the window is too small.
float clamp_into(float at, float size, float extent) {
  // With size 100 in an extent of 300, 250 becomes 196.
  return std::max(std::min(at, extent - kWindowMargin - size), kWindowMargin);
}

/// Centred below the target, or above it when only that fits; inside the window either way.
Rect tip_box(const Rect& target, Size size, Size window) {
  const float below = target.bottom() + kGap;
  const float above = target.y - kGap - size.height;
  // In a window 600 high, a tip 24 high under a target from 560 to 580 would end at 610, past 596.
  // Above, it starts at 530, so it flips.
  const bool flips = below + size.height > window.height - kWindowMargin && above >= kWindowMargin;
  return Rect::at({clamp_into(target.center().x - size.width / 2, size.width, window.width),
                   clamp_into(flips ? above : below, size.height, window.height)},
                  size);
}

/// Appends the parts of `whole` that lie outside `cover`.
void subtract(const Rect& whole, const Rect& cover, std::vector<Rect>& parts) {
  const Rect cut = whole.intersection(cover);
  if (cut.empty()) return parts.push_back(whole);
  // Full-width strips above and below the cut, then the pieces left and right of it. They don't
  // overlap, and a cover over all of `whole` leaves none.
  for (const Rect& part : {Rect::from_edges(whole.x, whole.y, whole.right(), cut.y),
                           Rect::from_edges(whole.x, cut.bottom(), whole.right(), whole.bottom()),
                           Rect::from_edges(whole.x, cut.y, cut.x, cut.bottom()),
                           Rect::from_edges(cut.right(), cut.y, whole.right(), cut.bottom())}) {
    if (!part.empty()) parts.push_back(part);
  }
}

}  // namespace

void HelpTips::after_paint() {
  help_.shown.reset();
  help_.regions.clear();
  if (options_.native_help) {
    place_covers();
    for (const CoveredTarget& target : records_.help_targets) add_regions(target);
  } else if (const auto index = wanted()) {
    // Returning here keeps the path and the start time, so the wait goes on in later frames.
    // Falling through forgets them, and the next target starts a fresh delay.
    if (is_due(*index)) show(*index);
    return;
  }
  help_.path = {};
  help_.deadline.reset();
  help_.dismissed = false;
}

std::optional<NodeIndex> HelpTips::wanted() const {
  // A pressed pointer, or one outside the window, wants no tip.
  const auto& point = pointer_.position;
  if (!point || pointer_.press_key || !hit_test_.in_window(*point)) {
    return std::nullopt;
  }
  if (!pointer_.hover_held) return help_at(*point);
  // While the hover is held no new target is picked: the remembered one stays, as long as it is
  // still in the tree and still has help.
  const auto pending = tree_.find(help_.path);
  return pending && tree_[*pending].extras->help ? pending : std::nullopt;
}

// The topmost element with help, unless something drawn over it takes the pointer there.
std::optional<NodeIndex> HelpTips::help_at(Point point) const {
  const auto under_point = [&](const auto& area) {
    return hit_test_.area_contains(area.id, area.rect, point);
  };
  const auto targets = std::views::reverse(records_.help_targets);
  const auto target = std::ranges::find_if(targets, under_point);
  if (target == targets.end()) return std::nullopt;

  const NodeIndex index = *tree_.index_of(target->id);
  // Hits from `first_hit` on were recorded after the target, so the last one under the point is on
  // top. It hides the target unless it belongs to an element inside it.
  const auto above = std::views::reverse(std::span(records_.hits).subspan(target->first_hit));
  const auto hit = std::ranges::find_if(above, under_point);
  if (hit != above.end() && !tree_.contains(index, *tree_.index_of(hit->id))) return std::nullopt;
  return index;
}

bool HelpTips::is_due(NodeIndex index) {
  // Moving to another element restarts the delay and lifts an earlier dismissal.
  if (help_.path != tree_[index].path) {
    help_.path = tree_[index].path;
    help_.since = timeline_.clock();
    help_.dismissed = false;
  }
  const double due = help_.since + options_.help_delay;
  // The small tolerance lets a wake-up that comes a hair early count as due, instead of waiting
  // once more.
  const bool waits = !help_.dismissed && due > timeline_.clock() + 1e-6;
  // The stored deadline keeps later frames from asking for the same wake-up again. With a start at
  // 10 and a delay of 0.5, one request for 10.5 is made.
  if (waits && help_.deadline != due) timeline_.wake_at(due);
  help_.deadline = waits ? std::optional(due) : std::nullopt;
  return !waits && !help_.dismissed;
}

void HelpTips::show(NodeIndex index) {
  const std::string& words = *tree_[index].extras->help;
  // The text is laid out in device pixels, but the box is measured in points. A layout 151 pixels
  // wide at scale 2 is 75.5 points, rounded up to 76, plus 14 of padding: 90.
  const float scale = env_.scale();
  const text::LayoutRef layout =
      text_.layout_rich(words, {}, {.size = 12, .line_height = 16}, scale, kWidestText * scale);
  const Size size{std::ceil(layout->width() / scale) + 2 * kPadding.x,
                  std::ceil(layout->height() / scale) + 2 * kPadding.y};
  const Rect box = tip_box(records_.box_of(tree_, index), size, env_.viewport());
  help_.shown = {words, box};

  // The inspector's backdrop, where it gives one, outranks the window's own dark setting.
  const Colors& colors = inspector_.backdrop_dark().value_or(env_.dark()) ? kDark : kLight;
  const auto ink = [&](Color color) { return premul(color, env_.blend_srgb()); };
  // Whole pixels keep the edges of the box sharp. The glyphs start from this rounded origin, so
  // text and box stay aligned.
  const Rect pixels{std::round(box.x * scale), std::round(box.y * scale),
                    std::round(box.width * scale), std::round(box.height * scale)};
  list_.push(display::Instance::box({pixels, Corners::all(kRadius * scale), ink(colors.fill),
                                     ink(colors.border), std::max(scale, 1.0f)}));
  quads_.clear();
  text_.set_glyph_inks(colors.text);
  text_.glyphs_for_layout(*layout, pixels.origin() + kPadding * scale, quads_);
  const display::Premul text_ink = ink(colors.text);
  for (const text::GlyphQuad& quad : quads_) {
    if (const auto glyph = glyph_or_image(quad, text_, images_, text_ink)) list_.push(*glyph);
  }
}

void HelpTips::place_covers() {
  // Runs parallel to `records_.hits`. Entries before the smallest `first_hit` are not refreshed,
  // which is fine because `add_regions` starts each target at its own `first_hit`.
  covers_.resize(records_.hits.size());
  // Must come before the search for the minimum, which needs at least one target.
  if (records_.help_targets.empty()) return;
  const std::size_t first =
      std::ranges::min(records_.help_targets, {}, &CoveredTarget::first_hit).first_hit;
  for (std::size_t hit = first; hit < records_.hits.size(); ++hit) {
    covers_[hit] = on_screen(records_.hits[hit].id, records_.hits[hit].rect);
  }
}

Rect HelpTips::on_screen(NodeId id, const Rect& rect) const {
  // Mostly nothing on screen is turned, and then no node needs looking up.
  if (records_.turns.empty()) return rect;
  const Turn* turn = records_.turn_of(tree_, *tree_.index_of(id));
  if (!turn) return rect;
  // The turn and its clip work in device pixels, so the rectangle is scaled up for them and the
  // result brought back to points.
  return turn->bbox(rect.scaled(env_.scale())).intersection(turn->clip).scaled(1 / env_.scale());
}

void HelpTips::add_regions(const CoveredTarget& target) {
  const NodeIndex index = *tree_.index_of(target.id);
  const Rect whole = on_screen(target.id, target.rect);
  // Begins with the whole target, and each cover then cuts away from what is left.
  parts_.assign(1, whole);
  for (std::size_t hit = target.first_hit; hit < records_.hits.size(); ++hit) {
    // Most of what is drawn after a target lies elsewhere: that is told before the tree is asked.
    const Rect& cover = covers_[hit];
    // Elements inside the target don't cut it, so its help also shows over its children.
    if (cover.intersection(whole).empty() ||
        tree_.contains(index, *tree_.index_of(records_.hits[hit].id))) {
      continue;
    }
    // Cutting writes to a second list, since `parts_` can't change while it is being read.
    // Swapping the two lets both keep their storage.
    rest_.clear();
    for (const Rect& part : parts_) subtract(part, cover, rest_);
    parts_.swap(rest_);
  }
  // One target may give several regions with the same words, or none if it is fully covered.
  for (const Rect& part : parts_) help_.regions.push_back({*tree_[index].extras->help, part});
}

}  // namespace weft::runtime
