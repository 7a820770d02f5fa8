/*
 * Maps property ids to trace names and to the visual aspects they change. Scene properties index a
 * table directly, while paint channels are looked up as runs of consecutive ids.
 */
#include "weft_motion/props.h"

#include <array>

namespace weft_motion {
namespace {

struct SceneProp {
  std::string_view name;
  MotionKinds kinds;
};

// Indexed by the number of the PropId, so the order must follow the enum, and a new scene property
// needs its entry at the same position.
constexpr std::array<SceneProp, scene_prop_count> scene_props{{
    {"opacity", motion_kind::opacity},
    {"frame", motion_kind::position | motion_kind::size},
    {"offset", motion_kind::position},
    {"scale", motion_kind::size | motion_kind::raster},
    {"rotation", motion_kind::position},
    {"blur", motion_kind::raster},
    {"radius", motion_kind::radius},
    {"fill", motion_kind::color},
    {"mask", motion_kind::mask},
    {"scroll", motion_kind::position},
    {"presence", motion_kind::opacity | motion_kind::raster},
    {"travel", motion_kind::position | motion_kind::size},
}};

// Ids from `first` up to, but not including, `first + count`, which share one name.
struct ChannelRun {
  PropId first;
  std::string_view name;
  std::size_t count = 1;
};

// The counts must match the gaps in the enum: shadow-color covers 69 to 72, and Hover follows at
// 73. Names are not unique, since Zoom shares "scale" with the scene property.
constexpr ChannelRun channel_runs[] = {
    {PropId::FillColor, "fill-color"},
    {PropId::BorderColor, "border-color"},
    {PropId::TextColor, "text-color"},
    {PropId::HoverColor, "hover-color"},
    {PropId::PressColor, "press-color"},
    {PropId::ShadowColor, "shadow-color", 4},
    {PropId::Hover, "hover"},
    {PropId::Press, "press"},
    {PropId::GradientColor, "gradient-color", 2},
    {PropId::OutlineColor, "outline-color"},
    {PropId::BorderBottomColor, "border-bottom-color"},
    {PropId::PressScale, "press-scale"},
    {PropId::RadialColor, "radial-color", 8},
    {PropId::IconTurn, "icon-turn"},
    {PropId::Zoom, "scale"},
    {PropId::Shadow, "shadow", 4},
    {PropId::GroupRest, "group-rest"},
};

}  // namespace

std::string_view prop_name(PropId prop) {
  if (is_scene_prop(prop)) return scene_props[static_cast<std::size_t>(prop)].name;
  for (const ChannelRun& run : channel_runs) {
    // Id 83 lies between 80 and 88 and so gives "radial-color".
    if (run.first <= prop && prop < nth(run.first, run.count)) return run.name;
  }
  return "custom";
}

MotionKinds motion_kinds(PropId prop) {
  // Ids from 12 up count as color, including custom ones and channels such as Zoom.
  return is_scene_prop(prop) ? scene_props[static_cast<std::size_t>(prop)].kinds
                             : motion_kind::color;
}

}  // namespace weft_motion
