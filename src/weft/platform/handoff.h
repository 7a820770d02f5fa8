#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One running instance of an application per user and key: a second start hands its URLs and a
// reopen to the first over a socket in the user's runtime folder, and ends. Only a process of the
// same user is listened to, and what it sends is bounded UTF-8.
namespace weft::platform::handoff {

/// What a second start asks of the running one: open these, and come forward.
struct Message {
  std::vector<std::string> urls;

  bool operator==(const Message&) const = default;
};

/// At most this many URLs, each at most this long, in one message.
constexpr std::size_t kMaxUrls = 64;
constexpr std::size_t kMaxUrlBytes = 8192;

std::string encode(const Message& message);
/// Refuses what a well-behaved start would never send.
std::expected<Message, std::string> decode(std::string_view bytes);

/// The running instance's end. Dropping it stops listening.
class Listener {
 public:
  Listener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  ~Listener();

  /// To watch for readability.
  int fd() const { return fd_; }
  /// What the starts that have connected since sent, once each is read whole. Never blocks for
  /// more than half a second, however the peers write: what they have not said by then is
  /// dropped, and starts still waiting are taken at the next call.
  std::vector<Message> take();

 private:
  int fd_ = -1;
  std::string path_;
};

struct HandedOff {};
using Claim = std::variant<Listener, HandedOff>;

/// Becomes the running instance for `key`, or hands `message` to the one there is. Fails when
/// neither can be done, as without a runtime folder; the start then runs on its own.
std::expected<Claim, std::string> claim(std::string_view key, const Message& message);

}  // namespace weft::platform::handoff
