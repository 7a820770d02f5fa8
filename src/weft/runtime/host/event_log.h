#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/el/requests.h"

namespace weft_motion {
class Scene;
}

namespace weft::runtime {

struct EventLogNeeds {
  weft_motion::Scene& scene_;
};

/// The recent input and trace lines, for tests and tooling. A line is given in pieces, which are
/// joined only when someone listens.
class EventLog : EventLogNeeds {
 public:
  using Line = std::initializer_list<std::string_view>;

  struct Channel {
    std::string label;
    float value = 0;
  };

  explicit EventLog(EventLogNeeds needs) : EventLogNeeds(needs) {}

  bool on() const { return log_events || channels; }
  /// Whether trace lines go anywhere: here, or into the motion trace.
  bool tracing() const;

  /// Logs an input.
  void input(Line line);
  /// Writes a trace line.
  void trace(Line line);
  /// Passes on what handlers traced.
  void record(el::TraceCalls calls);

  /// At most 512, oldest first.
  std::vector<std::string> lines;
  /// A real window's host turns this off.
  bool log_events = true;
  /// Present while the tooling records a trace.
  std::optional<std::map<std::string, Channel>> channels;
  /// Present while the tooling collects warnings; they are printed otherwise.
  std::optional<std::vector<std::string>> warnings;

 private:
  void push(std::string line);
};

}  // namespace weft::runtime
