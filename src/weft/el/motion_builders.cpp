/*
 * Records how an element is to animate: springs and curves for its changes, growth and flight
 * settings, and bindings to live values. The builders only store settings in the element's data;
 * none of them starts a motion. They hand back the same element as an rvalue, so calls chain on
 * one object, and repeating a call replaces what it stored before. The two spring builders share
 * `set_motion`, and the live ones share `bind`.
 */
#include "weft/el/el_data.h"

namespace weft::el {
namespace {

using weft_motion::Anim;
using weft_motion::Spring;
using weft_motion::Transition;

// Sets the spring and the off switch together, so a later spring call also settles whether an
// earlier switch-off still stands.
void set_motion(ElData& element, Spring spring, bool off) {
  element.motion = spring;
  // Compared first, so that the cold part is opened for writing only when the flag changes.
  if (element.visual.cold->motion_off != off) element.visual.cold.write().motion_off = off;
}

// Keeps one binding per target: the old one is erased before the new one is appended, so the last
// call wins. Binding Opacity, Offset and then Opacity again leaves Offset first and the new
// Opacity second. The cell's type does not tell what value it holds, so the `live_` builders must
// pair each target with the right one.
void bind(ElData& element, live::Target target, const std::shared_ptr<live::Cell>& source,
          std::optional<Spring> spring) {
  auto& bindings = element.extras.write().bindings;
  std::erase_if(bindings, [&](const live::Bound& bound) { return bound.target == target; });
  bindings.push_back({.source = source, .target = target, .spring = spring});
}

}  // namespace

// An instant spring also switches motion off.
El&& El::motion(Spring spring) {
  set_motion(*data_, spring, spring.is_instant());
  return std::move(*this);
}

// Leaves motion on even for an instant spring, and clears a switch-off left by an earlier
// `motion`.
El&& El::token_motion(Spring spring) {
  set_motion(*data_, spring, false);
  return std::move(*this);
}

// Separate from the `motion_off` that `motion` sets, so passing false here does not undo an
// instant spring.
El&& El::no_motion(bool no_motion) {
  data_->flags.no_motion = no_motion;
  return std::move(*this);
}

El&& El::time_scale(float rate) {
  data_->factors.time_scale = rate;
  return std::move(*this);
}

El&& El::transition(Transition transition) {
  data_->extras.write().transition = transition;
  return std::move(*this);
}

El&& El::child_exit(Transition transition) {
  data_->visual.cold.write().child_exit = transition;
  return std::move(*this);
}

El&& El::looping(const weft_motion::LoopSpec& loop) {
  data_->extras.write().looping = loop;
  return std::move(*this);
}

// Kept in the extras, whereas the offset, scale, rotation, blur and paint curves below go to the
// cold part.
El&& El::opacity_motion(Anim anim) {
  data_->extras.write().opacity_motion = anim;
  return std::move(*this);
}

El&& El::offset_motion(Anim anim) {
  data_->visual.cold.write().offset_motion = anim;
  return std::move(*this);
}

El&& El::scale_motion(Anim anim) {
  data_->visual.cold.write().scale_motion = anim;
  return std::move(*this);
}

El&& El::rotation_motion(Anim anim) {
  data_->visual.cold.write().rotation_motion = anim;
  return std::move(*this);
}

El&& El::blur_motion(Anim anim) {
  data_->visual.cold.write().blur_motion = anim;
  return std::move(*this);
}

El&& El::paint_motion(Anim anim) {
  data_->visual.cold.write().paint_motion = anim;
  return std::move(*this);
}

El&& El::hover_motion(Anim enter, Anim leave) {
  data_->visual.cold.write().hover_motion = AnimPair{enter, leave};
  return std::move(*this);
}

El&& El::press_motion(Anim enter, Anim leave) {
  data_->visual.cold.write().press_motion = AnimPair{enter, leave};
  return std::move(*this);
}

El&& El::ride_trailing() {
  data_->visual.ride_trailing = true;
  return std::move(*this);
}

El&& El::flight_key(std::string key, std::optional<Spring> spring) {
  data_->extras.write().flight = FlightKey{std::move(key), spring};
  return std::move(*this);
}

El&& El::growth(GrowthSpec spec) {
  data_->extras.write().growth = spec;
  return std::move(*this);
}

El&& El::row_growth(weft_motion::GrowKind kind) {
  data_->extras.write().row_growth = kind;
  return std::move(*this);
}

El&& El::width_leads() {
  data_->flags.width_leads = true;
  return std::move(*this);
}

El&& El::grow_only() {
  data_->flags.grow_only = true;
  return std::move(*this);
}

El&& El::grow_stretch() {
  data_->flags.grow_stretch = true;
  return std::move(*this);
}

El&& El::ride() {
  data_->flags.ride = true;
  return std::move(*this);
}

// Passes on the cell itself, not the value it holds now.
El&& El::live_opacity(const live::Live<float>& value, std::optional<Spring> spring) {
  bind(*data_, live::Target::Opacity, value.cell(), spring);
  return std::move(*this);
}

El&& El::live_offset(const live::Live<Vec2>& value, std::optional<Spring> spring) {
  bind(*data_, live::Target::Offset, value.cell(), spring);
  return std::move(*this);
}

El&& El::live_scale(const live::Live<float>& value, std::optional<Spring> spring) {
  bind(*data_, live::Target::Scale, value.cell(), spring);
  return std::move(*this);
}

El&& El::live_fill(const live::Live<Color>& value, std::optional<Spring> spring) {
  bind(*data_, live::Target::Fill, value.cell(), spring);
  return std::move(*this);
}

El&& El::live_frame(const live::Live<Rect>& value, std::optional<Spring> spring) {
  bind(*data_, live::Target::Frame, value.cell(), spring);
  return std::move(*this);
}

El&& El::live_blur(const live::Live<float>& value, std::optional<Spring> spring) {
  bind(*data_, live::Target::Blur, value.cell(), spring);
  return std::move(*this);
}

}  // namespace weft::el
