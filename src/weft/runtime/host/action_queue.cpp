/*
 * Keeps actions in arrival order until a frame step takes them. Reports can replace waiting ones,
 * and drag ends that come from outside the queue are woven in between the drag starts. The count
 * of open drags lasts from one call to the next, since a drag may end long after its start was
 * taken.
 */
#include "weft/runtime/host/action_queue.h"

#include <iterator>

#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/input_time.h"

namespace weft::runtime {

ActionQueue::ActionQueue() = default;
ActionQueue::~ActionQueue() = default;

void ActionQueue::push(Action action) {
  entries_.push_back({std::move(action), input::time::current()});
}

void ActionQueue::push_replacing(Action report) {
  const KeyPath path = target_of(report);
  std::erase_if(entries_, [&](const Queued& entry) {
    return entry.action.index() == report.index() && target_of(entry.action) == path;
  });
  // The new report joins at the back and does not inherit the place of the one it replaces.
  push(std::move(report));
}

void ActionQueue::append(std::vector<Queued> entries) {
  std::ranges::move(entries, std::back_inserter(entries_));
}

void ActionQueue::prepend(std::vector<Queued> entries) {
  // With c waiting, prepending a and b swaps them in and then appends c, giving a, b, c.
  append(std::exchange(entries_, std::move(entries)));
}

void ActionQueue::take(std::vector<Queued>& out) {
  out.clear();
  out.swap(entries_);
}

std::vector<Queued> ActionQueue::take_alternative(std::size_t index) {
  std::vector<Queued> taken;
  for (Queued& entry : std::exchange(entries_, {})) {
    (entry.action.index() == index ? taken : entries_).push_back(std::move(entry));
  }
  return taken;
}

void ActionQueue::add_drag_ends(std::vector<DragOutEnd>& ends) {
  auto next = ends.begin();
  const auto close_one = [&] { open_drag_outs_ -= open_drag_outs_ > 0; };
  const auto insert_end = [&](std::size_t position) {
    entries_.insert(entries_.begin() + position, {action::DragEnd{next->path, next->outcome}});
    ++next;
    close_one();
  };

  // With one drag open, a waiting start and ends A and B, the result is A, start, B. Positions are
  // used because inserting invalidates iterators.
  for (std::size_t position = 0; position < entries_.size(); ++position) {
    if (std::holds_alternative<action::DragEnd>(entries_[position].action)) close_one();
    if (!std::holds_alternative<action::DragStart>(entries_[position].action)) continue;
    while (open_drag_outs_ > 0 && next != ends.end()) insert_end(position++);
    ++open_drag_outs_;
  }
  while (next != ends.end()) insert_end(entries_.size());
  ends.clear();
}

}  // namespace weft::runtime
