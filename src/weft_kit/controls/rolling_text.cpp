/*
 * Builds the row that shows a short text grapheme by grapheme and sets how each moves. The glyph
 * store says which graphemes continue the text last built under this key; those get the quieter
 * transition, new ones the rolling one, and ones that leave take the row's exit. Keys made from
 * the glyph ids carry a surviving grapheme from one build to the next.
 */
#include "weft_kit/controls/rolling_text.h"

#include <algorithm>

#include "weft/text/run.h"
#include "weft_kit/controls/rolling_glyphs.h"

namespace weft_kit {
namespace {

constexpr float kStaggerSeconds = 0.03f;
constexpr float kMaxStaggerSteps = 6;

/// Where an entering glyph starts, in fractions of its size.
weft::Vec2 entry_offset(RollDirection direction) {
  switch (direction) {
    case RollDirection::FromLeft: return {-1, 0};
    case RollDirection::FromRight: return {1, 0};
    case RollDirection::FromAbove: return {0, -1};
    case RollDirection::FromBelow: return {0, 1};
  }
  std::unreachable();
}

}  // namespace

El RollingText::build(const Kit& kit) const {
  // Each build overwrites the memory, so a second build of the same text reports no glyph as
  // rolling.
  thread_local rolling_text::Store memory;
  const auto [glyphs, reversed] = memory.keys(key, text, numeric, value);

  // With `FromBelow` the entry is {0, 1}; a falling value makes it {0, -1}, so glyphs come in from
  // above and leave downwards.
  const weft::Vec2 entry = entry_offset(direction) * (reversed ? -1 : 1);
  const weft_motion::Transition roll{.enter_spring = spring,
                                     .exit_spring = spring,
                                     .enter_pose = {.opacity = 0, .translate_fraction = entry},
                                     .exit_pose = {.opacity = 0, .translate_fraction = -entry}};
  const weft_motion::Transition stay{.enter_spring = Spring::smooth(0.3f),
                                     .exit_spring = Spring::smooth(0.24f),
                                     .exit_pose = roll.exit_pose};
  const auto marked = [&](El&& element) -> El&& {
    return numeric ? element.ride_trailing() : element.width_leads();
  };

  // Moving glyphs fade out across the padding, which negative margins take back.
  const TextStyle& style = font ? *font : kit.body;
  const float line = style.resolved_line_height();
  // A line of 20 gets 2.4 on each side: the row is 24.8 high, and the margins of -2.4 leave it 20
  // in the layout.
  const float room_y = std::max(0.12f * line, 1.0f);
  const float room_x = std::max(0.3f * style.size, 2.0f);
  El container = marked(el::row()).role("text").key(key).label(text).h(line + 2 * room_y);
  container.px(room_x).py(room_y).ml(-room_x).mr(-room_x).my(-room_y);
  container.clip_fade(room_x, room_y, room_x, room_y).motion(spring).child_exit(roll);

  const weft::text::Run run(text);
  std::size_t offset = 0;
  float rolled = 0;
  for (const rolling_text::Glyph& glyph : glyphs) {
    weft_motion::Transition transition = glyph.rolls ? roll : stay;
    if (glyph.rolls) {
      // Later glyphs get a longer spring, not a delay: the first adds nothing, the second 0.03 s,
      // and from the seventh on 0.18 s.
      transition.enter_spring.duration += kStaggerSeconds * std::min(rolled++, kMaxStaggerSteps);
    }
    container.child(marked(el::text(glyph.text))
                        .key(key + "." + std::to_string(glyph.id))
                        .font(style)
                        .advance_in(run, offset)
                        .color(color.value_or(kit.palette.text_base))
                        .motion(glyph.rolls ? transition.enter_spring : spring)
                        .transition(transition));
    offset += glyph.text.size();
  }
  return container;
}

}  // namespace weft_kit
