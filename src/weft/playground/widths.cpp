/*
 * Fits the two outer columns to a window and keeps their widths in a preferences store. Loaded
 * widths come back unclamped; `clamp_pair` is what fits them.
 */
#include "weft/playground/widths.h"

#include <algorithm>
#include <cmath>

#include "weft/services/prefs.h"

namespace weft::playground::widths {
namespace {

float within(float value, float low, float high) {
  return std::min(std::max(value, low), high);
}

// Less than half a point off counts as the default: a sidebar of 200.4 drops its key and loads as
// 200.
void keep(prefs::Prefs& store, const char* key, float value, float fallback) {
  // The store keeps what it can; a write that fails leaves the width in memory.
  if (std::abs(value - fallback) < 0.5f) {
    (void)store.remove(key);
  } else {
    (void)store.set(key, value);
  }
}

}  // namespace

// Never below `kSideMin`, even when the stage must then get less than `kStageRoom`.
float side_bound(float fitted_sidebar, float window) {
  return within(window - fitted_sidebar - kStageRoom - kDividers, kSideMin, kSideMax);
}

float sidebar_bound(float fitted_side, float window) {
  return within(window - fitted_side - kStageRoom - kDividers, kSidebarMin, kSidebarMax);
}

std::pair<float, float> clamp_pair(float sidebar, float side, float window) {
  // Reserves only the sidebar's minimum, so the side column wins: (200, 400) in 700 gives 700 -
  // 150 - 202 = 348, leaving the sidebar 150.
  const float fitted_side = within(side, kSideMin, side_bound(kSidebarMin, window));
  const float fitted_sidebar = within(sidebar, kSidebarMin, sidebar_bound(fitted_side, window));
  return {fitted_sidebar, fitted_side};
}

Widths Widths::prefs(std::string name) {
  Widths widths;
  widths.load = [name] {
    const prefs::Prefs store = prefs::Prefs::open(name);
    return std::pair(store.get(kSidebarKey).value_or(kSidebar),
                     store.get(kSideKey).value_or(kSide));
  };
  // `load` already holds its own copy of `name`, so this one can be moved.
  widths.save = std::make_shared<const std::function<void(float, float)>>(
      [name = std::move(name)](float sidebar, float side) {
        prefs::Prefs store = prefs::Prefs::open(name);
        keep(store, kSidebarKey, sidebar, kSidebar);
        keep(store, kSideKey, side, kSide);
      });
  return widths;
}

}  // namespace weft::playground::widths
