/*
 * Carries commands from a session to its recorder thread through one queue that both ends share.
 * Each end marks itself gone when destroyed, which ends the receiver's wait or makes later sends
 * fail. A stop sends a reply slot along and waits on that, not on the queue.
 */
#include "weft/recorder/native.h"

#include <utility>

namespace weft::recorder::native {

class Channel {
 public:
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Command> commands;
  bool sender_gone = false;
  bool receiver_gone = false;
};

namespace {

thread_local bool recorder_thread = false;

}  // namespace

void Reply::answer(Stopped stopped) {
  {
    const std::lock_guard lock(mutex_);
    // The first answer stands; later ones are dropped.
    if (stopped_) return;
    stopped_ = std::move(stopped);
  }
  answered_.notify_all();
}

std::optional<Stopped> Reply::wait_for(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  answered_.wait_for(lock, wait, [&] { return stopped_.has_value(); });
  return stopped_;
}

Sender::Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

Sender& Sender::operator=(Sender&& other) noexcept {
  if (this != &other) {
    // The temporary takes the old channel, and its destructor marks that sender gone. Merely
    // overwriting the pointer would leave the old receiver waiting.
    Sender dropped(std::move(*this));
    channel_ = std::move(other.channel_);
  }
  return *this;
}

Sender::~Sender() {
  if (!channel_) return;
  {
    const std::lock_guard lock(channel_->mutex);
    channel_->sender_gone = true;
  }
  channel_->changed.notify_all();
}

bool Sender::send(Command command) const {
  {
    const std::lock_guard lock(channel_->mutex);
    // Tested under the lock that the receiver's destructor takes to set the flag, so a command is
    // either refused here or found and answered there.
    if (channel_->receiver_gone) return false;
    channel_->commands.push_back(std::move(command));
  }
  channel_->changed.notify_all();
  return true;
}

Receiver::Receiver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

Receiver::~Receiver() {
  if (!channel_) return;
  std::deque<Command> untaken;
  {
    const std::lock_guard lock(channel_->mutex);
    channel_->receiver_gone = true;
    // Taken out so that the replies are answered after the channel's lock is released.
    untaken.swap(channel_->commands);
  }
  // A stop that the recorder never took finds it gone.
  for (Command& command : untaken) {
    if (command.reply) command.reply->answer(std::unexpected("the recording already ended"));
  }
}

std::optional<Command> Receiver::receive() const {
  std::unique_lock lock(channel_->mutex);
  channel_->changed.wait(lock,
                         [&] { return !channel_->commands.empty() || channel_->sender_gone; });
  // Commands sent before the sender went are still handed out first.
  if (channel_->commands.empty()) return std::nullopt;
  Command command = std::move(channel_->commands.front());
  channel_->commands.pop_front();
  return command;
}

Ends channel() {
  auto shared = std::make_shared<Channel>();
  return {Sender(shared), Receiver(shared)};
}

Stopped stop(const Sender& sender, std::chrono::milliseconds wait) {
  // Shared, so a recorder that answers after the wait ran out still has a reply to write to.
  auto reply = std::make_shared<Reply>();
  if (!sender.send(Stop{reply})) return std::unexpected("the recording already ended");
  auto answer = reply->wait_for(wait);
  if (!answer) return std::unexpected("the recorder didn't stop");
  return std::move(*answer);
}

bool on_recorder_thread() {
  return recorder_thread;
}

void mark_recorder_thread() {
  recorder_thread = true;
}

}  // namespace weft::recorder::native
