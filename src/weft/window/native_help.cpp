/*
 * Matches the wanted help regions against the registered tooltips, then removes and adds only the
 * differences. Each region keeps the tag that its removal needs.
 */
#include "weft/window/native_help.h"

#include <cmath>

namespace weft::window {
namespace {

float snapped(float value, float scale) {
  return std::round(value * scale) / scale;
}

}  // namespace

void NativeHelp::sync(platform::Window& window, std::span<const runtime::HelpTip> wanted,
                      float scale) {
  std::vector<runtime::HelpTip> tips;
  tips.reserve(wanted.size());
  for (const runtime::HelpTip& tip : wanted) {
    // Snapping comes before the comparison, so shifts within a pixel cause no new registration. At
    // scale 2, 10.3 and 10.6 both become 10.5.
    const float left = snapped(tip.box.x, scale), top = snapped(tip.box.y, scale);
    const float right = snapped(tip.box.right(), scale), bottom = snapped(tip.box.bottom(), scale);
    if (right > left && bottom > top) {
      tips.push_back({tip.text, Rect::from_edges(left, top, right, bottom)});
    }
  }

  // Pairs are one to one, so two identical tips need two regions.
  std::vector<bool> kept(regions_.size()), placed(tips.size());
  for (std::size_t at = 0; at < regions_.size(); ++at) {
    for (std::size_t wish = 0; wish < tips.size(); ++wish) {
      if (placed[wish] || tips[wish].box != regions_[at].box ||
          tips[wish].text != regions_[at].text)
        continue;
      kept[at] = placed[wish] = true;
      break;
    }
  }
  // Both checks are needed: the first finds stale regions, the second new tips.
  if (std::ranges::all_of(kept, std::identity{}) && std::ranges::all_of(placed, std::identity{}))
    return;

  std::vector<Region> next;
  for (std::size_t at = 0; at < regions_.size(); ++at) {
    if (kept[at]) {
      next.push_back(std::move(regions_[at]));
    } else {
      window.remove_tooltip(regions_[at].tag);
    }
  }
  for (std::size_t wish = 0; wish < tips.size(); ++wish) {
    if (placed[wish]) continue;
    // A tooltip that the window refuses is not recorded, so the next sync tries it again.
    if (const auto tag = window.add_tooltip(tips[wish].box, tips[wish].text)) {
      next.push_back({std::move(tips[wish].text), tips[wish].box, *tag});
    }
  }
  regions_ = std::move(next);
}

void NativeHelp::clear(platform::Window& window) {
  for (const Region& region : regions_) window.remove_tooltip(region.tag);
  regions_.clear();
}

}  // namespace weft::window
