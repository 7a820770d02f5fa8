#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "weft/el/requests.h"

namespace weft_motion {
class Scene;
}

namespace weft::runtime {

struct EventLogNeeds {
  weft_motion::Scene& scene_;
};

/// The log as a part holds it that only writes to it: lines and warnings are appended, and
/// nothing is read back or taken out.
class EventSink {
 public:
  using Line = std::initializer_list<std::string_view>;

  /// Whether input lines go anywhere.
  virtual bool on() const = 0;
  /// Whether trace lines go anywhere: here, or into the motion trace.
  virtual bool tracing() const = 0;
  /// Logs an input.
  virtual void input(Line line) = 0;
  /// Writes a trace line.
  virtual void trace(Line line) = 0;
  /// Passes on what handlers traced.
  virtual void record(el::TraceCalls calls) = 0;
  /// Kept while the tooling collects warnings, and dropped otherwise.
  virtual void warn(std::string warning) = 0;

 protected:
  EventSink() = default;
  ~EventSink() = default;
  EventSink(const EventSink&) = default;
  EventSink& operator=(const EventSink&) = default;
};

/// The recent input and trace lines, for tests and tooling. A line is given in pieces, which are
/// joined only when someone listens.
class EventLog final : public EventSink, EventLogNeeds {
 public:
  struct Channel {
    std::string label;
    float value = 0;
  };

  explicit EventLog(EventLogNeeds needs) : EventLogNeeds(needs) {}

  bool on() const override { return log_events || channels; }
  bool tracing() const override;
  void input(Line line) override;
  void trace(Line line) override;
  void record(el::TraceCalls calls) override;
  void warn(std::string warning) override {
    if (warnings) warnings->push_back(std::move(warning));
  }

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
