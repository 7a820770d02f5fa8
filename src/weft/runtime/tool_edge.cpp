/*
 * Carries tooling calls into the parts of the runtime that own the answers, logs and counters.
 * Each method calls accept() before it looks up its part, so what was posted earlier takes effect
 * before the answer or the change.
 */
#include "weft/runtime/tool_edge.h"

#include <utility>

#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/frame_observer.h"
#include "weft/runtime/input/host_replies.h"
#include "weft/runtime/runtime.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {

ToolEdge::Answered ToolEdge::pick_popup(const std::optional<std::string>& id) {
  runtime_.accept();
  return runtime_.find<HostReplies>().resolve_popup(id);
}

ToolEdge::Answered ToolEdge::answer_file_dialog(std::optional<std::string> path) {
  runtime_.accept();
  return runtime_.find<HostReplies>().resolve_file_dialog(std::move(path));
}

void ToolEdge::keep_warnings() {
  runtime_.accept();
  EventLog& log = runtime_.find<EventLog>();
  // A list that exists already is kept, so a second call loses no warnings.
  if (!log.warnings) log.warnings.emplace();
}

void ToolEdge::start_trace() {
  runtime_.accept();
  EventLog& log = runtime_.find<EventLog>();
  if (!log.channels) log.channels.emplace();
  auto& probe = runtime_.find<weft_motion::Scene>().store().retarget_probe();
  if (!probe) probe.emplace();
}

std::vector<std::string> ToolEdge::take_log_lines() {
  runtime_.accept();
  // Leaves an empty list behind, so no line is handed out twice.
  return std::exchange(runtime_.find<EventLog>().lines, {});
}

weft_motion::RetargetProbe ToolEdge::take_retargets() {
  runtime_.accept();
  auto& probe = runtime_.find<weft_motion::Scene>().store().retarget_probe();
  if (!probe) return {};
  // Swaps the value inside the optional and leaves it engaged, so counting goes on from an empty
  // probe.
  return std::exchange(*probe, {});
}

void ToolEdge::observe(std::shared_ptr<FrameObserver> observer) {
  runtime_.accept();
  runtime_.find<Application>().observer = std::move(observer);
}

}  // namespace weft::runtime
