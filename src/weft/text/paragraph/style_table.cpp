/*
 * Resolves a request's style, and the variants its spans ask for, into fonts, features, spacing
 * and struts. `reset` comes first for each request and puts the base style at index 0; `add` then
 * returns the index of a span's style, resolving it only if no entry has the same key. An
 * unchanged base style outlives `reset`, so repeated requests skip resolving it.
 */
#include "weft/text/paragraph/style_table.h"

#include <algorithm>
#include <cmath>

namespace weft::text {
namespace {

/// Not a real feature: it switches the font's size tracking.
constexpr std::uint32_t kTracking = font_tag("trak");

constexpr FontSetting kOptionalLigaturesOff[] = {{font_tag("liga"), 0}, {font_tag("clig"), 0}};
constexpr FontSetting kAllLigaturesOff[] = {
    {font_tag("liga"), 0}, {font_tag("clig"), 0}, {font_tag("calt"), 0}, {font_tag("dlig"), 0}};

/// Removes the tracking switches from the list and returns what the last of them says.
bool take_tracking_switch(FontSettings& features) {
  // Tracking is on unless a switch says otherwise.
  bool tracking = true;
  std::erase_if(features, [&](FontSetting feature) {
    if (feature.tag == kTracking) tracking = feature.value != 0;
    return feature.tag == kTracking;
  });
  return tracking;
}

/// Code must show every character, and a ligature would stand out in spaced text. The last setting
/// of a feature wins, so a style can overrule the second rule only.
void add_ligature_rules(FontSettings& features, bool mono, bool spaced) {
  if (mono) {
    features.insert(features.end(), std::begin(kAllLigaturesOff), std::end(kAllLigaturesOff));
  } else if (spaced) {
    features.insert(features.begin(), std::begin(kOptionalLigaturesOff),
                    std::end(kOptionalLigaturesOff));
  }
}

// An explicit optical size grows with the span: 20 on a base of 10 becomes 30 for a span of size
// 15. Zero, negative or infinite values fall back to the span's size.
float tracking_size(const TextStyle& style, float size) {
  const auto [mode, optical] = style.optical_size;
  const bool fixed = mode == OpticalSize::Mode::Explicit && optical > 0 && std::isfinite(optical);
  return fixed && style.size > 0 ? optical * (size / style.size) : size;
}

}  // namespace

// Asked per face, since a fallback face has its own tracking table or none.
float ResolvedStyle::spacing_for(const Face& face) const {
  const bool tracked = tracking_size && face.trak();
  return letter_spacing_px + (tracked ? face.trak()->spacing(size_px, *tracking_size) : 0);
}

void StyleTable::reset(const LayoutRequest& request) {
  if (!styles_.empty() && request.style == base_ && request.scale == scale_ &&
      fonts_.family_generation() == family_generation_) {
    // Drops the spans' styles, so indices handed out before are void, except 0.
    styles_.resize(1);
    return;
  }
  base_ = request.style;
  scale_ = request.scale;
  family_generation_ = fonts_.family_generation();
  styles_.clear();
  add(request, Span{});
}

std::uint32_t StyleTable::add(const LayoutRequest& request, const Span& span) {
  const TextStyle& style = request.style;
  // A span can add italics or monospace but can't take away the base style's.
  const ResolvedStyle::Key key{span.size.value_or(style.size),
                               {span.weight.value_or(style.weight), style.italic || span.italic},
                               span.mono || style.family.is_monospace()};
  const auto known = std::ranges::find(styles_, key, &ResolvedStyle::key);
  // Taken before `push_back`, which invalidates the iterator. For a new key it equals the old
  // size, which is where the new entry lands.
  const auto index = static_cast<std::uint32_t>(known - styles_.begin());
  if (known == styles_.end()) styles_.push_back(resolve(request, key));
  return index;
}

ResolvedStyle StyleTable::resolve(const LayoutRequest& request, ResolvedStyle::Key key) {
  const TextStyle& style = request.style;
  // False only for monospace spans in a family that isn't, which then take the default monospace
  // family.
  const bool own_family = key.mono == style.family.is_monospace();
  ResolvedStyle resolved{
      .key = key,
      .size_px = key.size > 0 ? key.size * request.scale : 0,
      .letter_spacing_px = style.letter_spacing * request.scale,
      .stack = fonts_.stack(own_family ? style.family : Family::mono(), key.attributes),
      .features = parse_features(style.features),
      .variations = variations(style, key.size)};

  // The switch must be taken out before the features reach HarfBuzz. If it is off, `tracking_size`
  // stays unset and `spacing_for` adds letter spacing alone.
  if (take_tracking_switch(resolved.features)) {
    resolved.tracking_size = tracking_size(style, key.size);
  }
  add_ligature_rules(resolved.features, key.mono, style.letter_spacing != 0);

  resolved.primary_font =
      fonts_.font(*resolved.stack->faces.front(), key.attributes.weight, resolved.variations);
  const FontMetrics metrics = resolved.primary_font->metrics(resolved.size_px);
  // Line height follows the span's size: base 16 with line height 24, a span of 32 and scale 2
  // give 96 pixels.
  const float relative_size = style.size > 0 ? key.size / style.size : 1;
  resolved.strut = {metrics.ascent, metrics.descent,
                    style.resolved_line_height() * relative_size * request.scale};
  return resolved;
}

}  // namespace weft::text
