/*
 * Turns presented frames into JSON lines of differences. For each node and channel it keeps the
 * state last written, compares the rounded new state with it, and adds an entry when the two
 * differ. A node gets a small trace id when a line first mentions it, and other entries refer to
 * it by that id. Names, texts and channel samples that arrive between frames wait for the next
 * call of frame, which builds the line, writes it to the sink and clears the stream's error state.
 */
#include "weft_motion/scene/trace.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <utility>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/number.h"

namespace weft_motion {
namespace {

/// The items of a JSON array that is left out of the line when it has none.
class JsonList {
 public:
  void add(std::string_view item) {
    if (!items_.empty()) items_ += ',';
    items_ += item;
  }

  void write(std::string_view key, std::string& out) const {
    if (!items_.empty()) out += fmt::format(",\"{}\":[{}]", key, items_);
  }

 private:
  std::string items_;
};

// With a factor of 100, 12.346 becomes 1234.6, then 1235, then 12.35.
double rounded(double value, double factor) {
  return std::round(value * factor) / factor;
}

// JSON has no literal for NaN or infinity, so either becomes null.
std::string number(double value, double factor) {
  return std::isfinite(value) ? base::float_text(rounded(value, factor)) : "null";
}

// The numbers come without brackets, so that callers can splice them into a longer array.
std::string rect_numbers(const Rect& rect) {
  return fmt::format("{},{},{},{}", number(rect.x, 100), number(rect.y, 100),
                     number(rect.width, 100), number(rect.height, 100));
}

/// What the mask leaves of the node, if it clips a noticeable amount.
std::optional<Rect> visible_box(const Presented& record) {
  const weft::Edges& insets = record.mask.insets;
  if (std::max({insets.left, insets.top, insets.right, insets.bottom}) <= 0.25f)
    return std::nullopt;
  const Rect box = record.rect().inset(insets);
  // Insets that together exceed the node's size would leave a negative width or height, which is
  // written as 0.
  return Rect{box.x, box.y, std::max(box.width, 0.0f), std::max(box.height, 0.0f)};
}

std::string event_text(const MotionEvent& event) {
  if (event.kind == MotionEvent::Kind::Settled) {
    return fmt::format("settled {}:{}", std::to_underlying(event.node),
                       std::to_underlying(event.prop));
  }
  return fmt::format("completed #{}{}", event.token, event.replaced ? " (replaced)" : "");
}

}  // namespace

std::string json_str(std::string_view text) {
  std::string literal = "\"";
  for (char byte : text) {
    if (byte == '\n') {
      literal += "\\n";
    } else if (byte == '"' || byte == '\\') {
      literal += {'\\', byte};
    } else if (static_cast<unsigned char>(byte) < 0x20) {
      literal += fmt::format("\\u{:04x}", int{byte});
    } else {
      literal += byte;
    }
  }
  return literal + '"';
}

void TraceChannels::sample(std::string_view name, std::string_view kind, float value) {
  // This test comes first, so the kind is not checked for a value that is ignored.
  if (!std::isfinite(value)) return;
  base::require(kind == "level" || kind == "phase" || kind == "position",
                "unknown trace channel kind");
  Channel* channel = find(name);
  if (!channel) {
    // The size before the append is the index the new channel gets. Channels are not erased from
    // the vector, so these positions and the ids derived from them stay valid.
    positions_.emplace(name, channels_.size());
    channel = &channels_.emplace_back(Channel{.name = std::string(name)});
  }
  if (channel->kind != kind) {
    // The kind is part of the description, so the next line that has a value for the channel must
    // describe it again.
    channel->kind = kind;
    channel->described = false;
  }
  // Rounding to four decimals here means that a change from 0.12341 to 0.12344 leaves 0.1234 in
  // place and writes nothing.
  channel->current = rounded(value, 10000);
}

void TraceChannels::owner(std::string_view name, std::uint32_t owner_id, std::string_view unit) {
  Channel* channel = find(name);
  Owner owner{owner_id, std::string(unit)};
  // An owner for a name that was not sampled yet is dropped, not kept for later.
  if (!channel || channel->owner == owner) return;
  channel->owner = std::move(owner);
  channel->described = false;
}

void TraceChannels::remove(std::string_view name) {
  // Only the value goes. The description flag stays set, so a channel that comes back appears
  // among the changes without a new description.
  if (Channel* channel = find(name)) channel->current.reset();
}

void TraceChannels::write_json(std::string& out) {
  JsonList descriptions;
  JsonList changes;
  JsonList gone;
  for (std::size_t id = 1; id <= channels_.size(); ++id) {
    Channel& channel = channels_[id - 1];
    // The order of the two conditions matters: a channel without a value must not be flagged as
    // described. One that is sampled and removed between two lines thus leaves no entry at all.
    if (channel.current && !std::exchange(channel.described, true)) {
      const std::string owner = channel.owner
                                    ? fmt::format(R"(, "owner":{},"unit":{})", channel.owner->id,
                                                  json_str(channel.owner->unit))
                                    : "";
      descriptions.add(fmt::format(R"({{"id":{},"name":{},"kind":{}{}}})", id,
                                   json_str(channel.name), json_str(channel.kind), owner));
    }
    // Stores the new state and compares the old one with it in one step. A removed channel differs
    // once, from 0.5 to no value, and is listed as gone; on the next line both are empty and it is
    // skipped.
    if (std::exchange(channel.written, channel.current) == channel.current) continue;
    if (channel.current) {
      changes.add(fmt::format("[{},{}]", id, base::float_text(*channel.current)));
    } else {
      gone.add(std::to_string(id));
    }
  }
  descriptions.write("cm", out);
  changes.write("c", out);
  gone.write("cg", out);
}

TraceChannels::Channel* TraceChannels::find(std::string_view name) {
  const auto found = positions_.find(name);
  return found == positions_.end() ? nullptr : &channels_[found->second];
}

MotionTrace::MotionTrace(std::unique_ptr<std::ostream> sink, Options options)
    : sink_(std::move(sink)), options_(std::move(options)) {}

// The sink is dereferenced here and in frame, so it must not be null.
MotionTrace::~MotionTrace() {
  sink_->flush();
}

bool MotionTrace::set_name(NodeId id, std::optional<std::string_view> name) {
  std::optional<std::string>& stored = nodes_[id].label.name;
  if (stored == name) return false;
  stored = name;
  return true;
}

bool MotionTrace::set_namespace(NodeId id, const std::optional<TraceNamespace>& space) {
  // The exchange stores the new value and yields the old one for the comparison.
  return std::exchange(nodes_[id].label.space, space) != space;
}

void MotionTrace::frame(const Frame& frame) {
  write_header(frame.time);

  JsonList events;
  for (const MotionEvent& event : frame.events) events.add(json_str(event_text(event)));
  for (const std::string& text : texts_) events.add(json_str(text));
  // Queued texts belong to one line only.
  texts_.clear();

  JsonList descriptions;
  JsonList values;
  for (const Presented& record : frame.presented) {
    if (const auto description = changed_description(record)) descriptions.add(*description);
    if (const auto entry = changed_values(record)) values.add(*entry);
  }

  JsonList intents;
  for (const MotionIntent& intent : frame.intents) intents.add(intent_entry(intent, frame));

  JsonList gone;
  for (NodeId id : frame.removed) {
    TracedNode& node = mention(id);
    // Forgetting the values makes a node that is presented again under this id write them in full,
    // even if they are the same as before. Its trace id and written label are kept.
    node.written_values.reset();
    gone.add(std::to_string(node.trace_id));
  }

  events.write("ev", line_);
  intents.write("ai", line_);
  descriptions.write("m", line_);
  values.write("e", line_);
  gone.write("g", line_);
  channels_.write_json(line_);
  line_ += "}\n";
  *sink_ << line_;
  // A failed write sets error bits that would turn the following writes into no-ops; clearing them
  // lets the next frame try again.
  sink_->clear();
}

MotionTrace::TracedNode& MotionTrace::mention(NodeId id) {
  TracedNode& node = nodes_[id];
  // Ids count up from 1, which leaves 0 to mean that none was given.
  if (node.trace_id == 0) node.trace_id = ++last_trace_id_;
  return node;
}

void MotionTrace::write_header(double time) {
  const double milliseconds = time * 1000;
  const double elapsed = milliseconds - last_milliseconds_.value_or(milliseconds);
  // The number of frame intervals since the previous line, at least 1. At 60 fps, 50 ms make 3;
  // the first line has no predecessor, so its elapsed time is 0 and it counts 1.
  const double frames = std::fmax(std::round(elapsed / (1000 / options_.fps)), 1.0);
  last_milliseconds_ = milliseconds;
  line_.clear();
  line_ +=
      fmt::format(R"({{"t":{},"n":{},"sc":{})", number(milliseconds, 1000),
                  base::saturate_cast<std::uint64_t>(frames), base::float_text(options_.scale));
}

std::optional<std::string> MotionTrace::changed_description(const Presented& record) {
  TracedNode& node = mention(record.id);
  // Before the first description written_label is empty, which differs even from a label without
  // name and space, so unnamed nodes are described too.
  if (node.written_label == node.label) return std::nullopt;
  node.written_label = node.label;

  const TraceNamespace space = node.label.space.value_or(options_.default_namespace);
  const std::string name = node.label.name.value_or(std::to_string(std::to_underlying(record.id)));
  // This may insert the parent into nodes_, and gives it its trace id even if its own description
  // comes later. The reference `node` survives, because an unordered_map keeps its elements in
  // place when it rehashes.
  const std::string parent =
      record.parent ? fmt::format(R"(,"pv":{})", mention(*record.parent).trace_id) : "";
  return fmt::format(R"({{"id":{},"cls":{},"nm":{},"host":{}{}}})", node.trace_id,
                     json_str(space.class_name), json_str(name), json_str(space.host), parent);
}

std::optional<std::string> MotionTrace::changed_values(const Presented& record) {
  const Rect rect = record.rect();
  const std::optional<Rect> visible = visible_box(record);
  // NaN marks a node without a clipped box, so that it differs from one whose visible box lies at
  // 0.
  const Rect box = visible.value_or(Rect{.x = std::nanf("")});
  RoundedValues values{rect.x,
                       rect.y,
                       rect.width,
                       rect.height,
                       record.opacity,
                       record.radius.top_left,
                       static_cast<float>(record.flags),
                       box.x,
                       box.y,
                       box.width,
                       box.height};
  for (float& value : values) value = std::round(value * 100);

  TracedNode& node = mention(record.id);
  // NaN is unequal to itself, so a plain comparison would report every unclipped node as changed
  // on each frame.
  const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  if (node.written_values && std::ranges::equal(*node.written_values, values, same)) {
    return std::nullopt;
  }
  node.written_values = values;
  return fmt::format("[{},{},{},{},{}{}]", node.trace_id, rect_numbers(rect),
                     number(record.opacity, 1000), number(record.radius.top_left, 100),
                     record.flags, visible ? "," + rect_numbers(*visible) : "");
}

std::string MotionTrace::intent_entry(const MotionIntent& intent, const Frame& frame) {
  // The node of an intent need not be presented in this frame; its entry then carries a default
  // rectangle.
  const auto record = std::ranges::find(frame.presented, intent.node, &Presented::id);
  return fmt::format("[{},{},{},{}]", mention(intent.node).trace_id,
                     rect_numbers(record == frame.presented.end() ? Rect{} : record->rect()),
                     intent.kinds, number(intent.seconds * 1000, 1));
}

}  // namespace weft_motion
