#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// How a value that changes on any thread wakes the windows that show it.
namespace weft::live {

/// A window's wake-up hook. It calls back at most once until the window takes the notification.
class Wake {
 public:
  /// The callback runs on whichever thread notifies.
  explicit Wake(std::function<void()> callback) : callback_(std::move(callback)) {}

  /// A hidden window is not woken; showing it delivers what it missed.
  void set_visible(bool visible);
  void notify();
  bool pending() const { return pending_; }
  /// Whether a notification arrived since the last call. Re-arms the hook.
  bool take_pending() { return pending_.exchange(false); }

 private:
  std::function<void()> callback_;
  std::atomic<bool> pending_ = false;
  std::atomic<bool> visible_ = true;
};

/// One hook's interest in one source. Clearing `active` gives it up.
struct Subscription {
  std::weak_ptr<Wake> wake;
  std::atomic<bool> active = true;
};

/// The identity and the subscribers of a changing value. Embed it beside the value.
class Source {
 public:
  Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source();

  /// Unique in the process and never 0.
  std::uint64_t id() const { return id_; }

  /// Subscribing the same hook again reactivates and returns its subscription.
  std::shared_ptr<Subscription> subscribe(const std::shared_ptr<Wake>& wake);
  /// Safe on any thread; takes no lock and allocates nothing.
  void notify() const;

 private:
  struct Node;

  std::uint64_t id_;
  /// Nodes are pushed at the head and never unlinked, so readers need no protection.
  std::atomic<Node*> head_ = nullptr;
};

}  // namespace weft::live
