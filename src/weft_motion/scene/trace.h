#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/hash.h"
#include "weft_motion/scene/presented.h"
#include "weft_motion/store/store.h"

namespace weft_motion {

/// The JSON string literal of a text, quotes included.
std::string json_str(std::string_view text);

/// Named scalars, of which a trace line lists only the changes.
class TraceChannels {
 public:
  /// `kind` is "level", "phase" or "position". A value that isn't finite is ignored.
  void sample(std::string_view name, std::string_view kind, float value);
  /// Names the traced element that an existing channel belongs to, and the channel's unit.
  void owner(std::string_view name, std::uint32_t owner_id, std::string_view unit);
  /// The channel keeps its id, should it come back.
  void remove(std::string_view name);
  /// Appends the members "cm", "c" and "cg", each after a comma and only if it has entries.
  void write_json(std::string& out);

 private:
  struct Owner {
    std::uint32_t id;
    std::string unit;

    bool operator==(const Owner&) const = default;
  };
  struct Channel {
    std::string name;
    std::string kind;
    std::optional<Owner> owner;
    std::optional<double> current;
    std::optional<double> written;
    bool described = false;
  };

  Channel* find(std::string_view name);

  std::vector<Channel> channels_;
  std::unordered_map<std::string, std::size_t, base::StringHash, std::equal_to<>> positions_;
};

/// The class and host that a trace describes a node with.
struct TraceNamespace {
  std::string class_name;
  std::string host;

  bool operator==(const TraceNamespace&) const = default;
};

/// Writes what a scene presented as JSON lines, one per frame. A line holds only what changed, so
/// a reader carries everything else forward. Write errors are ignored.
class MotionTrace {
 public:
  struct Options {
    double fps = 60;
    float scale = 1;
    TraceNamespace default_namespace = {};
  };

  struct Frame {
    double time = 0;  ///< seconds
    std::span<const Presented> presented = {};
    std::span<const NodeId> removed = {};
    std::span<const MotionEvent> events = {};
    std::span<const MotionIntent> intents = {};
  };

  MotionTrace(std::unique_ptr<std::ostream> sink, Options options);
  ~MotionTrace();

  void frame(const Frame& frame);
  /// Queues a text for the next line.
  void event(std::string text) { texts_.push_back(std::move(text)); }
  void channel(std::string_view name, std::string_view kind, float value) {
    channels_.sample(name, kind, value);
  }
  // Both return whether anything changed.
  bool set_name(NodeId id, std::optional<std::string_view> name);
  bool set_namespace(NodeId id, const std::optional<TraceNamespace>& space);

 private:
  struct Label {
    std::optional<std::string> name;
    std::optional<TraceNamespace> space;

    bool operator==(const Label&) const = default;
  };
  /// A node's values in hundredths, so that noise below the written precision stays silent.
  using RoundedValues = std::array<float, 11>;
  struct TracedNode {
    std::uint32_t trace_id = 0;  ///< 0 until a line mentions it
    Label label;
    std::optional<Label> written_label;
    std::optional<RoundedValues> written_values;
  };

  TracedNode& mention(NodeId id);
  void write_header(double time);
  std::optional<std::string> changed_description(const Presented& record);
  std::optional<std::string> changed_values(const Presented& record);
  std::string intent_entry(const MotionIntent& intent, const Frame& frame);

  std::unique_ptr<std::ostream> sink_;
  Options options_;
  std::optional<double> last_milliseconds_;
  std::string line_;
  std::vector<std::string> texts_;
  TraceChannels channels_;
  std::unordered_map<NodeId, TracedNode> nodes_;
  std::uint32_t last_trace_id_ = 0;
};

}  // namespace weft_motion
