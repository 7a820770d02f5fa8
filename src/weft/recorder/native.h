// The commands that reach a native recorder thread, and the stop that waits for its answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace weft::recorder::native {

/// What a recorder answers to a stop: the recording's length in seconds, or why it failed.
using Stopped = std::expected<double, std::string>;

/// Room for one answer.
class Reply {
 public:
  void answer(Stopped stopped);
  /// The answer, unless none came within `wait`.
  std::optional<Stopped> wait_for(std::chrono::milliseconds wait);

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<Stopped> stopped_;
};

/// Asks the recorder to stop and answer.
struct Stop {
  std::shared_ptr<Reply> reply;
};
using Command = Stop;

class Channel;

/// The sending side, held by the session. The recorder's command stream ends when it is dropped.
class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel> channel);
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept;
  ~Sender();

  /// False when the recorder is gone.
  bool send(Command command) const;

 private:
  std::shared_ptr<Channel> channel_;
};

/// The recorder thread's side. Dropping it tells senders that the recorder is gone.
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<Channel> channel);
  Receiver(Receiver&&) noexcept = default;
  ~Receiver();

  /// The next command; none once the sender is gone and every command was taken.
  std::optional<Command> receive() const;

 private:
  std::shared_ptr<Channel> channel_;
};

struct Ends {
  Sender sender;
  Receiver receiver;
};
Ends channel();

/// How long `stop` waits for the recorder's answer.
inline constexpr std::chrono::milliseconds stop_wait = std::chrono::seconds(5);

/// Asks the recorder thread to stop: "the recording already ended" when it is gone, "the recorder
/// didn't stop" when it doesn't answer within `wait`, else its answer.
Stopped stop(const Sender& sender, std::chrono::milliseconds wait = stop_wait);

/// Whether this thread is a recorder thread, which must never wait for itself.
bool on_recorder_thread();
/// Marks the calling thread as a recorder thread, for as long as it lives.
void mark_recorder_thread();

}  // namespace weft::recorder::native
