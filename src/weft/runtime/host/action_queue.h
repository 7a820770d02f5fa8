#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "weft/runtime/host/action.h"

namespace weft::runtime {

struct DragOutEnd;

struct Queued {
  Action action;
  /// The input time of the event behind it; absent when the runtime made it.
  std::optional<double> at{};
};

/// The queue as a part holds it that only asks for actions: it can push one, and neither read
/// the queue nor take from it.
class ActionSink {
 public:
  /// Stamps the action with the current input time.
  virtual void push(Action action) = 0;
  /// Queues a report in place of a waiting one of its kind for the same element.
  virtual void push_replacing(Action report) = 0;

 protected:
  ActionSink() = default;
  ~ActionSink() = default;
  ActionSink(const ActionSink&) = default;
  ActionSink& operator=(const ActionSink&) = default;
};

/// The actions that wait for the next frame step, in order of arrival.
class ActionQueue final : public ActionSink {
 public:
  ActionQueue();
  ~ActionQueue();
  ActionQueue(const ActionQueue&) = default;
  ActionQueue& operator=(const ActionQueue&) = default;

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  std::span<const Queued> entries() const { return entries_; }

  void push(Action action) override;
  void push_replacing(Action report) override;
  void append(std::vector<Queued> entries);
  void prepend(std::vector<Queued> entries);

  /// Whether an action of this kind waits, for which `test` holds.
  template <class Kind, class Test>
  bool any(Test test) const {
    return std::ranges::any_of(entries_, [&](const Queued& entry) {
      const Kind* kind = std::get_if<Kind>(&entry.action);
      return kind && test(*kind);
    });
  }
  template <class Kind>
  bool any() const {
    return any<Kind>([](const Kind&) { return true; });
  }

  /// Empties the queue into `out`, whose storage it takes in exchange.
  void take(std::vector<Queued>& out);
  /// Takes out the entries of one kind.
  template <class Kind>
  std::vector<Queued> take_kind() {
    return take_alternative(Action(std::in_place_type<Kind>).index());
  }

  /// Takes out the first entry of one kind, and leaves the rest where they are.
  template <class Kind>
  std::optional<Queued> take_first() {
    const auto found = std::ranges::find_if(
        entries_, [](const Queued& entry) { return std::holds_alternative<Kind>(entry.action); });
    if (found == entries_.end()) return std::nullopt;
    Queued taken = std::move(*found);
    entries_.erase(found);
    return taken;
  }

  /// Adds a `DragEnd` for each finished drag-out, and empties the list. A drag that was open
  /// ends before the next one starts; the others end last.
  void add_drag_ends(std::vector<DragOutEnd>& ends);

 private:
  std::vector<Queued> take_alternative(std::size_t index);

  std::vector<Queued> entries_;
  std::size_t open_drag_outs_ = 0;
};

}  // namespace weft::runtime
