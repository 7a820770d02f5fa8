#include "weft/core/live_source.h"

#include <utility>

namespace weft::live {
namespace {

std::atomic<std::uint64_t> next_source_id = 1;

}  // namespace

// Both flags are sequentially consistent: each side writes one and then reads the other, and at
// least one of them must see both set, or a wake-up would be lost.
void Wake::set_visible(bool visible) {
  const bool was_visible = visible_.exchange(visible);
  if (visible && !was_visible && pending_) callback_();
}

void Wake::notify() {
  if (!pending_.exchange(true) && visible_) callback_();
}

struct Source::Node {
  std::shared_ptr<Subscription> subscription;
  Node* next = nullptr;
};

Source::Source() : id_(next_source_id++) {}

Source::~Source() {
  for (Node* node = head_; node != nullptr;) delete std::exchange(node, node->next);
}

std::shared_ptr<Subscription> Source::subscribe(const std::shared_ptr<Wake>& wake) {
  for (Node* node = head_; node != nullptr; node = node->next) {
    if (node->subscription->wake.lock() == wake) {
      node->subscription->active = true;
      return node->subscription;
    }
  }
  auto* node = new Node{std::make_shared<Subscription>(wake), head_};
  while (!head_.compare_exchange_weak(node->next, node)) {
  }
  return node->subscription;
}

void Source::notify() const {
  for (const Node* node = head_; node != nullptr; node = node->next) {
    if (!node->subscription->active) continue;
    if (const auto wake = node->subscription->wake.lock()) wake->notify();
  }
}

}  // namespace weft::live
