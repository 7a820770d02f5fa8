/*
 * Joins pieces into lines and routes them. Input goes to `lines` while logging or recording is on;
 * traces go there while `channels` is present, and to the scene's trace if it has one.
 */
#include "weft/runtime/host/event_log.h"

#include "weft_motion/scene/scene.h"
#include "weft_motion/scene/trace.h"

namespace weft::runtime {
namespace {

constexpr std::size_t kMaxLines = 512;

std::string joined(EventLog::Line line) {
  std::string text;
  for (std::string_view piece : line) text += piece;
  return text;
}

}  // namespace

bool EventLog::tracing() const {
  return channels || scene_.trace();
}

void EventLog::input(Line line) {
  if (on()) push(joined(line));
}

void EventLog::trace(Line line) {
  if (channels) push(joined(line));
  if (auto* trace = scene_.trace()) trace->event(joined(line));
}

void EventLog::record(el::TraceCalls calls) {
  for (const std::string& event : calls.events) trace({event});
  for (el::TraceCalls::Channel& channel : calls.channels) {
    // This must come first, because the next line moves the label away.
    if (auto* trace = scene_.trace()) trace->channel(channel.name, channel.label, channel.value);
    if (channels) (*channels)[channel.name] = {std::move(channel.label), channel.value};
  }
}

void EventLog::push(std::string line) {
  // At 512 lines the oldest 256 go together, so most pushes shift nothing.
  if (lines.size() >= kMaxLines) lines.erase(lines.begin(), lines.begin() + kMaxLines / 2);
  lines.push_back(std::move(line));
}

}  // namespace weft::runtime
