#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft_motion/store/store.h"

namespace weft::runtime {

class FrameObserver;
class Runtime;

/// What the tooling asks of a runtime that no host does: answers to menus and dialogs whose
/// errors it reports, records that are kept only while it listens, and what it takes of them
/// after each frame. It changes nothing else; what a host could hand the runtime goes through
/// `Runtime::handle` and `Runtime::post` as a host's does. Each call first carries out what the
/// host posted, as the runtime's own entry points do. On the runtime's thread, between frames.
class ToolEdge {
 public:
  /// An error is a readable message.
  using Answered = std::expected<void, std::string>;

  explicit ToolEdge(Runtime& runtime) : runtime_(runtime) {}

  /// Answers the first pop-up menu with an item, or dismisses it, as its user would; an item that
  /// it lacks or has disabled, or a menu that isn't there, is an error and changes nothing.
  Answered pick_popup(const std::optional<std::string>& id);
  /// Answers the pending file dialog with a path, or as cancelled; without one, an error.
  Answered answer_file_dialog(std::optional<std::string> path);

  /// From now on warnings are kept in the event log, where the tree dump reads them, rather than
  /// printed.
  void keep_warnings();
  /// From now on trace lines and channels are kept in the event log, and retargets counted.
  void start_trace();
  /// The event log's lines since they were last taken.
  std::vector<std::string> take_log_lines();
  /// The retargets counted since they were last taken; none before `start_trace`.
  weft_motion::RetargetProbe take_retargets();

  /// Tells `observer` of each frame's commits and handlers from now on; null stops telling.
  void observe(std::shared_ptr<FrameObserver> observer);

 private:
  Runtime& runtime_;
};

}  // namespace weft::runtime
