// A second start hands over to the running instance over a real socket in a runtime folder of
// the test's own.

#include "weft/platform/handoff.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "weft/platform/reopen.h"

namespace weft::platform {
namespace {

TEST(Handoff, ReadsBackWhatItWritesAndRefusesWhatNoStartWouldSend) {
  // The space and the non-ASCII letter show that URLs travel as they are, and the second check
  // shows that a message without URLs is valid too.
  const handoff::Message message{{"quillet://connect?name=a b", "https://example.org/é"}};
  EXPECT_EQ(handoff::decode(handoff::encode(message)), message);
  EXPECT_EQ(handoff::decode(handoff::encode({})), handoff::Message{});

  const std::string many_urls = [] {
    std::string text = "weft-handoff 1\n";
    // The `<=` writes one URL more than the limit, in a message that is well formed otherwise.
    for (std::size_t i = 0; i <= handoff::kMaxUrls; ++i) text += "url a:b\n";
    return text + "end\n";
  }();
  // Each text is paired with the exact error expected. The last one has no greeting either, so its
  // error shows that length is judged first.
  const struct {
    std::string bytes;
    const char* error;
  } refused[] = {
      {"hello\n", "the message has no greeting"},
      {"weft-handoff 1\nurl a:b\n", "the message is cut short or garbled"},
      {"weft-handoff 1\nopen a:b\nend\n", "the message is cut short or garbled"},
      {"weft-handoff 1\nurl a\x01:b\nend\n", "a URL holds a control character"},
      {"weft-handoff 1\nurl \nend\n", "a URL is empty or too long"},
      {"weft-handoff 1\nurl " + std::string(handoff::kMaxUrlBytes + 1, 'a') + "\nend\n",
       "a URL is empty or too long"},
      {"weft-handoff 1\nurl \xff\xfe\nend\n", "the message is not UTF-8"},
      {many_urls, "the message has too many URLs"},
      {std::string(1 << 20, 'a'), "the message is too long"},
  };
  for (const auto& [bytes, error] : refused) {
    EXPECT_EQ(handoff::decode(bytes).error(), error) << bytes.substr(0, 40);
  }
}

class HandoffInAFolder : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs side by side from meeting in one folder. The
    // variable must be set before a test calls claim(), which finds its socket through it.
    folder_ = std::filesystem::temp_directory_path() /
              ("weft-handoff-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
};

TEST_F(HandoffInAFolder, TheFirstStartListensAndASecondHandsItsUrlsOverAndEnds) {
  // These URLs belong to the start that becomes the instance itself, so they must not turn up in
  // its own listener, as the take() below checks.
  auto first = handoff::claim("weft/probe", {{"ignored:first"}});
  ASSERT_TRUE(first) << first.error();
  auto& listener = std::get<handoff::Listener>(*first);
  // Nothing is waiting yet, and looking does not block.
  EXPECT_TRUE(listener.take().empty());

  // Starts out as an error so that a thread that set nothing would fail the check. It is read
  // after join(), never while the thread may still write it.
  std::expected<handoff::Claim, std::string> second = std::unexpected("not yet");
  // Runs on its own thread so that this one can keep calling take(), which the second start may be
  // waiting for.
  std::thread start([&] { second = handoff::claim("weft/probe", {{"quillet://open"}}); });
  std::vector<handoff::Message> taken;
  while (taken.empty()) taken = listener.take();
  start.join();
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(std::holds_alternative<handoff::HandedOff>(*second));
  EXPECT_EQ(taken, (std::vector<handoff::Message>{{{"quillet://open"}}}));
  // The key's slash is no folder.
  EXPECT_TRUE(std::filesystem::exists(folder_ / "weft_probe.instance"));
}

TEST_F(HandoffInAFolder, APeerThatTricklesItsBytesHoldsTheInstanceNoLongerThanOneThatIsSilent) {
  auto first = handoff::claim("probe", {});
  ASSERT_TRUE(first) << first.error();
  auto& listener = std::get<handoff::Listener>(*first);

  const int peer = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{.sun_family = AF_UNIX};
  const std::string path = (folder_ / "probe.instance").string();
  // Copies no terminator; the rest of sun_path is already zero from the initialisation above.
  path.copy(address.sun_path, path.size());
  // Asserted before the thread starts, because a failed ASSERT returns at once, and destroying a
  // thread that is still joinable ends the process.
  ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A byte of a well-formed message every tenth of a second, which would take four seconds,
  // until the listener has given up on it.
  const std::string bytes = handoff::encode({{"quillet://slow"}});
  std::atomic<bool> given_up = false;
  std::atomic<std::size_t> sent = 0;
  std::thread trickle([&] {
    for (; sent < bytes.size() && !given_up; ++sent) {
      // MSG_NOSIGNAL makes a send to a closed socket fail with an error, where SIGPIPE would
      // otherwise end the test process.
      if (::send(peer, &bytes[sent], 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Closing the sending side marks a complete message, so a listener that waited it out would
    // receive the URL and fail the check below.
    if (sent == bytes.size()) ::shutdown(peer, SHUT_WR);
  });
  const std::vector<handoff::Message> taken = listener.take();
  given_up = true;
  // Read before join(), since the thread may still send a byte before it sees given_up.
  const std::size_t said = sent;
  trickle.join();
  ::close(peer);
  EXPECT_TRUE(taken.empty());
  // Counted in the peer's bytes, which a loaded machine slows as it slows the listener.
  EXPECT_LT(said, bytes.size() / 2) << "the listener waited on a peer that trickles";
}

TEST_F(HandoffInAFolder, APlaceLeftByAnInstanceThatDiedIsTakenOver) {
  // As a crash leaves it: a socket file with nobody behind it.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{.sun_family = AF_UNIX};
  const std::string path = (folder_ / "probe.instance").string();
  path.copy(address.sun_path, path.size());
  // bind() creates the socket file and close() leaves it behind, so a later start finds a path
  // that nobody answers on.
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);

  auto again = handoff::claim("probe", {});
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(std::holds_alternative<handoff::Listener>(*again));

  ::unsetenv("XDG_RUNTIME_DIR");
  // Without the variable, claim() reports an error instead of choosing another folder.
  EXPECT_EQ(handoff::claim("probe", {}).error(),
            "there is no runtime folder to meet the running instance in");
}

TEST(Reopen, BringsBackTheWindowAUserWouldLookFor) {
  using reopen::Candidate;
  const Candidate hidden_first{.hide_order = 1, .reopenable = true};
  const Candidate hidden_last{.hide_order = 4, .reopenable = true};
  const Candidate main_never_hidden{.reopenable = true, .keeps_loop = true};
  const Candidate minimized{.reopenable = true, .minimized = true};
  const Candidate visible{.reopenable = true, .visible = true};
  // Has the highest hide_order and is minimized, so it would win on either count if `reopenable`
  // did not rule it out.
  const Candidate closed{.hide_order = 9, .reopenable = false, .minimized = true};
  // `chosen` is an index into the candidates. The cases fix the order: a visible window means
  // nothing is reopened, a minimized one goes before a hidden one, and among hidden ones the
  // highest hide_order wins, with the later candidate taking a tie. A window that was never hidden
  // is chosen when no other qualifies.
  const struct {
    std::vector<Candidate> candidates;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {{visible, minimized}, std::nullopt},
      {{hidden_last, minimized}, 1},
      {{hidden_first, hidden_last, main_never_hidden}, 1},
      {{hidden_last, Candidate{.hide_order = 4, .reopenable = true}}, 1},
      {{main_never_hidden, closed}, 0},
      {{closed}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [candidates, chosen] : cases) {
    EXPECT_EQ(reopen::target(candidates), chosen) << candidates.size();
  }
}

}  // namespace
}  // namespace weft::platform
