// What a second start hands the running instance over its socket, which any program of the user's
// can write to. The first byte says what the rest is: "m" the bytes as they arrive, which must read
// back as they were written or be refused; any other, lines that become a message's URLs, which
// must come through the handing over whole exactly when no start would be refused them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "base/utf8.h"
#include "weft/platform/handoff.h"

namespace {

using namespace weft::platform;

void check_bytes(std::string_view bytes) {
  const auto message = handoff::decode(bytes);
  if (!message) return;
  if (handoff::encode(*message) != bytes) {
    base::fatal("a message reads back otherwise than it was written: " + std::string(bytes));
  }
  for (const std::string& url : message->urls) {
    if (url.empty() || url.size() > handoff::kMaxUrlBytes) base::fatal("a URL past its bounds");
  }
  if (message->urls.size() > handoff::kMaxUrls) base::fatal("more URLs than a message holds");
}

bool is_sendable(std::string_view url) {
  return !url.empty() && url.size() <= handoff::kMaxUrlBytes && base::utf8::is_valid(url) &&
         std::ranges::none_of(
             url, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void check_urls(std::string_view lines) {
  handoff::Message message;
  while (!lines.empty()) {
    const std::size_t end = std::min(lines.find('\n'), lines.size());
    message.urls.emplace_back(lines.substr(0, end));
    lines.remove_prefix(std::min(end + 1, lines.size()));
  }
  const bool sendable =
      message.urls.size() <= handoff::kMaxUrls && std::ranges::all_of(message.urls, is_sendable);
  const auto read = handoff::decode(handoff::encode(message));
  if (read.has_value() != sendable) {
    base::fatal(sendable ? "a message that a start may send is refused: " + read.error()
                         : std::string("a message that no start may send is taken"));
  }
  if (read && *read != message) base::fatal("a message's URLs came through changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 'm') {
    check_bytes(rest);
  } else {
    check_urls(rest);
  }
  return 0;
}
