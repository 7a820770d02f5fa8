/*
 * Builds a full JSON picture of a window at one moment: its environment, its elements and what it
 * is asking the host for. `tree_json` reads the parts of the runtime, first taking snapshots of
 * the videos so that `element_json` can match them to elements by node. Unlike a trace line, the
 * result depends on no earlier dump. `json_text` turns such values into text, for traces as well.
 */
#include "weft/tooling/dump/tree_json.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/input/host_replies.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/inspect/inspector.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/state/help_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/tooling/dump/request_json.h"
#include "weft/tooling/dump/rounding.h"
#include "weft/video/shared.h"
#include "weft_motion/scene/scene.h"

namespace weft::tooling {
namespace {

using nlohmann::json;

// Seconds kept to the millisecond: 1.23456 becomes 1.235.
double milliseconds_rounded(double seconds) {
  return std::round(seconds * 1e3) / 1e3;
}

}  // namespace

json video_json(const video::Snapshot& video) {
  // An unknown duration or size is written as null, so these keys are present for any video.
  json out{{"kind", video.audio ? "audio" : "video"},
           {"state", video::name_of(video.state)},
           {"time", milliseconds_rounded(video.time)},
           {"duration", video.duration ? json(milliseconds_rounded(*video.duration)) : json()},
           {"size", video.size ? json(*video.size) : json()},
           {"rate", video.rate},
           {"looping", video.looping},
           {"muted", video.muted}};
  // The message is tied to the failed state; one held in another state is not shown.
  if (video.state == video::State::Failed && video.error) out["error"] = *video.error;
  return out;
}

namespace {

json element_json(const runtime::ElementInfo& element, const runtime::NodeTree& tree,
                  const std::vector<std::pair<runtime::NodeIndex, video::Snapshot>>& videos) {
  // These keys are present for every element, with a null `loopPhase` where there is no loop. What
  // follows is added only where it applies, which keeps large trees readable.
  json out{{"path", element.path},
           {"role", element.role},
           {"rect", rounded(element.rect)},
           {"opacity", std::round(element.opacity * 1e3f) / 1e3f},
           {"scale", std::round(element.scale * 1e4f) / 1e4f},
           {"blur", rounded(element.blur)},
           {"focusable", element.focusable},
           {"focused", element.focused},
           {"focusVisible", element.focus_visible},
           {"inert", element.inert},
           {"loopPhase", element.loop_phase ? json(*element.loop_phase) : json()},
           {"fill", element.fill.hex()}};
  auto add_present = [&](const char* name, const auto& optional) {
    if (optional) out[name] = *optional;
  };
  add_present("key", element.key);
  add_present("label", element.label);
  add_present("text", element.text);
  add_present("help", element.help);
  add_present("selected", element.selected);
  add_present("level", element.level);
  add_present("expanded", element.expanded);
  if (element.color) out["color"] = element.color->hex();
  // An element within a hundredth of a point of its target counts as arrived, so the key marks one
  // still on its way.
  if (differs(element.target, element.rect, 0.01f)) out["target"] = rounded(element.target);
  // The threshold hides the tail of a fade that has all but ended.
  if (element.hover > 0.001f) out["hover"] = rounded(element.hover);
  if (element.press > 0.001f) out["press"] = rounded(element.press);

  // The lookup can come back empty, so both uses of the node test it first. Such an element shows
  // neither `secure` nor `video`.
  const auto node = tree.find(element.path);
  const bool is_secure = node && tree.nodes()[*node].input->secure;
  // A flag that is absent from the dump means false.
  for (auto [name, set] : {std::pair{"itemSelected", element.item_selected},
                           {"unavailable", element.unavailable},
                           {"secure", is_secure},
                           {"moving", element.moving},
                           {"exiting", element.exiting},
                           {"dragOut", element.drag_out}}) {
    if (set) out[name] = true;
  }
  if (node) {
    // The search compares the first half of each pair, the node; a video's element is the one
    // whose path leads to that node.
    const auto shown =
        std::ranges::find(videos, *node, &std::pair<runtime::NodeIndex, video::Snapshot>::first);
    if (shown != videos.end()) out["video"] = video_json(shown->second);
  }
  return out;
}

}  // namespace

json tree_json(const runtime::Runtime& window, double time) {
  const runtime::WindowEnv& env = weft::runtime::part<weft::runtime::WindowEnv>(window);
  const auto& animations = runtime::part<weft_motion::Scene>(window).store();
  // `t` is the time the caller passes in, while `anim_t` is the animation store's own clock. Where
  // no warnings are collected, the list is empty rather than null.
  json out{{"t", time},
           {"anim_t", animations.time()},
           {"viewport", {env.viewport().width, env.viewport().height}},
           {"scale", env.scale()},
           {"dark_system", env.dark()},
           {"reduced_motion", animations.reduced_motion()},
           {"time_scale", runtime::part<runtime::MotionState>(window).time_scale},
           {"animating", window.animating()},
           {"elements", json::array()},
           {"warnings", runtime::part<runtime::EventLog>(window).warnings.value_or(
                            std::vector<std::string>())}};
  std::vector<std::pair<runtime::NodeIndex, video::Snapshot>> videos;
  for (const auto& [node, shown] : runtime::part<runtime::Inspector>(window).videos()) {
    // A player of another type is passed over, and its element then has no `video` key.
    if (const auto* shared = dynamic_cast<const video::Shared*>(shown.get())) {
      videos.emplace_back(node, shared->snapshot());
    }
  }
  for (const runtime::ElementInfo& element :
       runtime::part<runtime::ElementList>(window).elements()) {
    out["elements"].push_back(
        element_json(element, weft::runtime::part<weft::runtime::NodeTree>(window), videos));
  }

  const runtime::HostOutbox& outbox = weft::runtime::part<weft::runtime::HostOutbox>(window);
  // Without this test `popup_queue_json` would return null and the key would appear with it.
  if (!outbox.popups().empty())
    out["popupMenu"] =
        popup_queue_json(outbox, runtime::part<runtime::HostReplies>(window).popup_open());
  // The pending dialog is optional and is dereferenced only after this test.
  if (outbox.file_dialogs().pending)
    out["fileDialog"] = file_dialog_json(*outbox.file_dialogs().pending);
  if (outbox.title()) out["title"] = *outbox.title();
  if (const auto& tip = runtime::part<runtime::HelpState>(window).shown)
    out["tooltip"] = {{"text", tip->text}, {"rect", rounded(tip->box)}};
  return out;
}

std::string json_text(const json& value, int indent) {
  // Bytes that are not valid UTF-8 become replacement characters, where the library's default
  // would throw and lose the whole dump. Other text beyond ASCII is written as it is, not escaped.
  // `Trace::frame` cuts the last character off this text, so an object must end with its brace and
  // no newline.
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

}  // namespace weft::tooling
