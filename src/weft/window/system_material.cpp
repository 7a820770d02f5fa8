#include "weft/window/system_material.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/folders.h"

namespace weft::system_material {
namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

/// Comparisons with a NaN are false, so a NaN never wins.
float larger(float a, float b) {
  return b > a ? b : a;
}

}  // namespace

Mode mode_of(std::optional<std::string_view> setting) {
  if (!setting) return Mode::Synced;
  const std::string_view value = trimmed(*setting);
  if (value == "0" || value == "off") return Mode::Off;
  if (value == "legacy") return Mode::Legacy;
  if (value == "unsynced") return Mode::Unsynced;
  return Mode::Synced;
}

Mode mode_from_environment() {
  const std::optional<std::string> setting = base::environment_variable("WEFT_SYSTEM_MATERIAL");
  return setting ? mode_of(*setting) : Mode::Synced;
}

float clamp_radius(Corners radii, Size size) {
  float radius = 0;
  for (const float corner :
       {radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left}) {
    radius = larger(radius, corner);
  }
  const float half = std::min(size.width, size.height) / 2;
  if (half < radius) radius = half;
  return std::max(radius, 0.0f);
}

std::vector<std::optional<std::size_t>> assign(std::span<const Claim> views,
                                               std::span<const Claim> wanted) {
  std::vector<std::optional<std::size_t>> given(wanted.size());
  std::vector<bool> taken(views.size());
  const auto give = [&](std::size_t wish, auto&& fits) {
    for (std::size_t view = 0; view < views.size(); ++view) {
      if (taken[view] || views[view].legacy != wanted[wish].legacy || !fits(views[view])) continue;
      taken[view] = true;
      given[wish] = view;
      return;
    }
  };
  for (std::size_t wish = 0; wish < wanted.size(); ++wish) {
    give(wish, [&](const Claim& view) { return view.node && view.node == wanted[wish].node; });
  }
  for (std::size_t wish = 0; wish < wanted.size(); ++wish) {
    if (!given[wish]) give(wish, [](const Claim&) { return true; });
  }
  return given;
}

bool PresentFlag::set(Input input, bool on, platform::Window& window) {
  switch (input) {
    case Input::Requested: requested_ = on; break;
    case Input::Materials: materials_ = on; break;
    case Input::Live: live_ = on; break;
  }
  const bool applied = requested_ || materials_ || live_;
  if (applied == applied_) return false;
  applied_ = applied;
  window.set_presents_with_transaction(applied);
  return true;
}

bool Materials::update(platform::Window& window, bool translucent, bool has_records) {
  if (attached_) {
    if (has_records) return false;
    attached_ = false;
    flag_.set(PresentFlag::Input::Materials, false, window);
    return false;
  }
  if (!translucent || !has_records || mode_ == Mode::Off) return false;
  if (mode_ != Mode::Unsynced) flag_.set(PresentFlag::Input::Materials, true, window);
  attached_ = true;
  return true;
}

void Materials::set_live(platform::Window& window, bool live) {
  flag_.set(PresentFlag::Input::Live, live, window);
}

void Materials::set_requested(platform::Window& window, bool requested) {
  flag_.set(PresentFlag::Input::Requested, requested, window);
}

void Materials::present(platform::Window& window, std::span<const runtime::MaterialDraw> records,
                        float scale, const std::function<void()>& present) {
  if (!attached_) {
    if (std::ranges::none_of(slots_, [](const Slot& slot) { return slot.alpha.has_value(); }))
      return present();
    // The views go in the transaction of the first frame without them.
    records = {};
  }
  window.begin_transaction();
  sync(window, records, scale);
  if (mode_ == Mode::Unsynced) window.commit_transaction();
  present();
  if (mode_ != Mode::Unsynced) window.commit_transaction();
}

void Materials::sync(platform::Window& window, std::span<const runtime::MaterialDraw> records,
                     float scale) {
  records = records.first(std::min(records.size(), kMostViews));
  std::vector<Claim> views, wanted;
  for (const Slot& slot : slots_) views.push_back({slot.legacy, slot.node});
  for (const runtime::MaterialDraw& record : records) {
    const bool legacy = mode_ == Mode::Legacy || (record.kind & 1) != 0 || !glass_;
    wanted.push_back({legacy, record.id});
  }
  const std::vector<std::optional<std::size_t>> given = assign(views, wanted);

  std::vector<bool> used(slots_.size());
  const float pixels = std::max(scale, 0.001f);
  for (std::size_t at = 0; at < records.size(); ++at) {
    const runtime::MaterialDraw& record = records[at];
    std::size_t index = 0;
    if (given[at]) {
      index = *given[at];
    } else {
      using enum platform::MaterialStyle;
      const std::optional<platform::MaterialView> view =
          window.add_material(wanted[at].legacy ? Effect : Glass);
      if (!view) continue;
      index = slots_.size();
      slots_.push_back({.view = *view, .legacy = wanted[at].legacy});
      used.push_back(false);
    }
    Slot& slot = slots_[index];
    used[index] = true;
    slot.node = record.id;

    const float alpha = std::clamp(record.strength, 0.0f, 1.0f);
    if (slot.alpha != alpha) window.set_material_alpha(slot.view, alpha);
    slot.alpha = alpha;

    // A negative radius asks for a continuous corner of its size.
    const Corners& r = record.radii;
    const bool continuous = std::min({r.top_left, r.top_right, r.bottom_right, r.bottom_left}) < 0;
    const Corners sizes{std::abs(r.top_left), std::abs(r.top_right), std::abs(r.bottom_right),
                        std::abs(r.bottom_left)};
    const float radius = clamp_radius(sizes, record.rect.size()) / pixels;
    const Rect frame{record.rect.x / pixels, record.rect.y / pixels, record.rect.width / pixels,
                     record.rect.height / pixels};
    if (slot.frame != frame || slot.radius != radius || slot.continuous != continuous) {
      window.set_material_shape(slot.view, frame, radius, continuous);
    }
    slot.frame = frame;
    slot.radius = radius;
    slot.continuous = continuous;
  }
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    Slot& slot = slots_[index];
    if (used[index] || !slot.alpha) continue;
    window.set_material_alpha(slot.view, 0);
    slot.alpha.reset();
    slot.node.reset();
  }
  drop_spares(window);
}

void Materials::drop_spares(platform::Window& window) {
  // One hidden view of each kind stays for the next material, the earliest.
  const auto hidden = [](const Slot& slot) { return !slot.alpha; };
  for (std::size_t index = slots_.size(); index-- > 1;) {
    const Slot& slot = slots_[index];
    if (!hidden(slot)) continue;
    const auto first = slots_.begin() + static_cast<std::ptrdiff_t>(index);
    const bool spare_before = std::any_of(slots_.begin(), first, [&](const Slot& earlier) {
      return hidden(earlier) && earlier.legacy == slot.legacy;
    });
    if (!spare_before) continue;
    window.remove_material(slot.view);
    slots_.erase(first);
  }
}

void Materials::clear(platform::Window& window) {
  for (const Slot& slot : slots_) window.remove_material(slot.view);
  slots_.clear();
  if (std::exchange(attached_, false)) flag_.set(PresentFlag::Input::Materials, false, window);
}

}  // namespace weft::system_material
