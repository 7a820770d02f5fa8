/*
 * Checks how secrets and rich text get on and off the clipboard, and when a secret is wiped. The
 * first tests drive a Core directly on a Desk, with a clock set by hand, so expiry and retries
 * need no waiting. The Worker tests run a Core on a thread of its own over a desktop in memory:
 * work is sent to it, and the test runs the main queue until a slot or a flag shows the outcome. A
 * Slot is the shared view of one secret, from which its state is read and its clearing asked for.
 */
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "weft/platform/main_queue.h"
#include "weft/platform/memory/memory_platform.h"
#include "weft/runtime/harness/harness.h"
#include "weft/services/clipboard/memory_clipboard.h"
#include "weft/services/clipboard/rtf/to_html.h"
#include "weft/services/clipboard/worker.h"
#include "weft/text/fonts/system_fonts.h"

namespace weft::clipboard {
namespace {

/// A desktop's clipboard that can refuse to be cleared or read.
class Desk final : public Board {
 public:
  bool clear(ChangeCount expected) override {
    // Counted before the refusal, so refused attempts show up too and a count of 0 means that no
    // wipe was tried.
    ++clears;
    return !refuse_clears && Board::clear(expected);
  }
  std::optional<ClipboardContent> read(PasteForms forms) override {
    return refuse_reads ? std::nullopt : Board::read(forms);
  }

  bool refuse_clears = false;
  bool refuse_reads = false;
  int clears = 0;
};

// One secret, written at time 0 to last 30 seconds. Members are initialised in order: the core
// needs the desk, and the write needs the slot. The constructor body then moves the write into the
// core, so it is spent once a test begins.
struct Secret {
  Secret() { core.write(std::move(write)); }

  SecretState::Kind state() const { return slot->state().kind; }
  std::string shown() const { return desk.content() ? desk.content()->text.c_str() : "(empty)"; }
  // Moving the clock does nothing by itself; the tick is what lets the core notice it.
  void at(double time) {
    now = time;
    core.tick();
  }

  Desk desk;
  double now = 0;
  Core core{desk, [this] { return now; }};
  std::shared_ptr<Slot> slot = std::make_shared<Slot>();
  ClipboardWrite write = [this] {
    ClipboardWrite secret = ClipboardWrite::secret("hunter2", 30);
    secret.guard = std::make_shared<Unwritten>(slot);
    return secret;
  }();
};

TEST(ClipboardCore, WipesAnExpiredSecretButNotWhatAnotherProgramCopiedLater) {
  Secret secret;
  EXPECT_EQ(secret.state(), SecretState::Written);
  secret.at(29.9);
  EXPECT_EQ(secret.shown(), "hunter2");
  // The rest of the 30 seconds, 30 - 29.9, is not exact in binary, hence the tolerance.
  EXPECT_NEAR(*secret.core.tick_due_in(), 0.1, 1e-9);
  secret.at(30);
  EXPECT_EQ(secret.shown(), "(empty)");
  EXPECT_EQ(secret.state(), SecretState::Cleared);
  // With the secret gone there is nothing to wait for, so no further tick is asked for.
  EXPECT_EQ(secret.core.tick_due_in(), std::nullopt);

  Secret replaced;
  replaced.desk.set(ClipboardContent("copied in another program"));
  replaced.at(31);
  EXPECT_EQ(replaced.shown(), "copied in another program");
  EXPECT_EQ(replaced.state(), SecretState::Replaced);
  // The other program's copy is recognised before a wipe is tried, not saved by one that failed.
  EXPECT_EQ(replaced.desk.clears, 0);
}

TEST(ClipboardCore, TriesAFailedWipeAgainAndWipesASecretItCannotRead) {
  Secret secret;
  secret.desk.refuse_clears = true;
  secret.at(30);
  EXPECT_EQ(secret.shown(), "hunter2");
  EXPECT_EQ(secret.state(), SecretState::Written);
  // After a refused wipe the state stays Written and another try is due a quarter of a second
  // later, so a tick at 30.25 is enough.
  EXPECT_EQ(secret.core.tick_due_in(), 0.25);
  secret.desk.refuse_clears = false;
  secret.at(30.25);
  EXPECT_EQ(secret.shown(), "(empty)");
  EXPECT_EQ(secret.state(), SecretState::Cleared);

  // Nothing else has touched the clipboard since, so what cannot be read is the secret.
  Secret unread;
  unread.desk.refuse_reads = true;
  unread.at(30);
  EXPECT_EQ(unread.shown(), "(empty)");
  EXPECT_EQ(unread.state(), SecretState::Cleared);

  // An early clear takes the secret off at once.
  Secret cleared;
  cleared.at(1);
  // At 1 second the secret has 29 left, so it is this call that removes it and not its expiry.
  cleared.core.clear();
  EXPECT_EQ(cleared.shown(), "(empty)");
}

TEST(ClipboardWrite, GivesItsSlotTheFirstRouteItIsBoundTo) {
  std::vector<std::string> asked;
  const auto route = [&asked](std::string name) {
    return [&asked, name] { asked.push_back(name); };
  };
  const ClipboardWrite plain{.content = ClipboardContent("plain")};
  // A write without a secret can be bound too, and its route is never called.
  plain.bind(route("plain"));
  const ClipboardWrite secret = ClipboardWrite::secret("hunter2", 30);
  secret.bind(route("first"));
  secret.bind(route("second"));
  secret.guard->slot->clear();
  // The second binding does not replace the first, so one clear asks one route, once.
  EXPECT_EQ(asked, std::vector<std::string>{"first"});
  EXPECT_TRUE(secret.guard->slot->clear_requested);
}

TEST(ClipboardCore, SanitisesWhatItReads) {
  Desk desk;
  Core core(desk, [] { return 0.0; });
  desk.set(ClipboardContent("x").with_html("<b onclick=\"steal()\">x</b><script>go()</script>"));
  const std::optional<ClipboardContent> read = core.read(PasteForms::Rich);
  ASSERT_TRUE(read && read->html);
  // The script goes with its contents, and the bold element stays without its handler.
  EXPECT_EQ(read->html->view(), "<b>x</b>");
}

/// The worker thread, on the clipboard of a desktop in memory whose main thread is this one.
TEST(ClipboardWorker, OffersTheHintWithASecretAndWipesItAtShutdown) {
  platform::memory::MemoryPlatform desktop;
  platform::memory::MemoryClipboard& board = desktop.memory_clipboard();
  {
    // Lives in a block of its own so that its end, and with it the wipe, comes before the last
    // check. The secret would have lasted 600 seconds, so expiry cannot be what removed it.
    Worker worker(desktop.clipboard(), desktop.main_queue());
    const auto slot = std::make_shared<Slot>();
    ClipboardWrite secret = ClipboardWrite::secret("hunter2", 600);
    secret.guard = std::make_shared<Unwritten>(slot);
    worker.send(
        [secret = std::move(secret)](Core& core) mutable { core.write(std::move(secret)); });
    // Gives up after 5 seconds. The assertion that follows turns a timeout into a failure.
    desktop.main_queue()->run_until([&] { return slot->state().kind != SecretState::Pending; }, 5);
    ASSERT_EQ(slot->state().kind, SecretState::Written);
    ASSERT_EQ(board.flavours().size(), 2);
    EXPECT_EQ(board.flavours()[0].type, platform::mime::text);
    EXPECT_EQ(board.flavours()[1].type, platform::mime::password_hint);
    EXPECT_EQ(board.flavours()[1].bytes.view(), "secret");
  }
  EXPECT_TRUE(board.flavours().empty());
}

TEST(ClipboardWorker, WipesASecretAtOnceWhenItsSlotAsks) {
  platform::memory::MemoryPlatform desktop;
  platform::memory::MemoryClipboard& board = desktop.memory_clipboard();
  Worker worker(desktop.clipboard(), desktop.main_queue());
  ClipboardWrite secret = ClipboardWrite::secret("hunter2", 600);
  // Taken before the write is moved to the worker, since the test needs the slot after that.
  const std::shared_ptr<Slot> slot = secret.guard->slot;
  // Gives the slot its way to the worker. It has to happen before the move, while the write is
  // still here.
  secret.bind(worker.route());
  // Each change of the slot wakes this thread.
  worker.send([secret = std::move(secret), main = desktop.main_queue()](Core& core) mutable {
    // The interrupt makes run_until look at its condition again when the slot changes.
    core.write(std::move(secret), [main] { main->interrupt(); });
  });
  const auto settled = [&](SecretState::Kind kind) {
    desktop.main_queue()->run_until([&] { return slot->state().kind == kind; }, 5);
    return slot->state().kind == kind;
  };
  ASSERT_TRUE(settled(SecretState::Written));
  // The wipe happens on the worker's thread, so the result has to be waited for.
  slot->clear();
  EXPECT_TRUE(settled(SecretState::Cleared));
  EXPECT_TRUE(board.flavours().empty());
}

/// A runtime's clipboard in memory, as headless runs and tests have it.
TEST(MemoryClipboard, WipesASecretAtOnceWhenItsSlotAsksAndNeverWritesOneAskedBeforeItsFlush) {
  runtime::test::Harness<int> window([](const int&) { return el::row(); });
  MemoryClipboard clipboard(window.runtime);
  std::shared_ptr<Slot> slot;
  window.update([&slot](int&, el::Tx& tx) { slot = tx.copy_secret("hunter2", 120); });
  ASSERT_TRUE(clipboard.board.content());
  EXPECT_EQ(clipboard.board.content()->text.view(), "hunter2");
  slot->clear();
  // Here the clear works within the call, with no thread to wait for.
  EXPECT_FALSE(clipboard.board.content());
  EXPECT_EQ(slot->state().kind, SecretState::Cleared);

  clipboard.board.set(ClipboardContent("theirs"));
  window.update([&slot](int&, el::Tx& tx) {
    slot = tx.copy_secret("hunter2", 120);
    // Asked for inside the update, before the write is flushed: the secret must not reach the
    // board, where it would replace "theirs", and the slot still ends as Cleared.
    slot->clear();
  });
  EXPECT_EQ(clipboard.board.content()->text.view(), "theirs");
  EXPECT_EQ(slot->state().kind, SecretState::Cleared);
  // The window began indexing the system's fonts on a thread that reads the environment, which
  // other tests of this program change: it ends here.
  (void)weft::text::installed_fonts()->family_covering(U'a');
}

TEST(ClipboardWorker, WritesTextWithHtmlAndLeavesAnotherProgramsCopyAtShutdown) {
  platform::memory::MemoryPlatform desktop;
  platform::memory::MemoryClipboard& board = desktop.memory_clipboard();
  {
    Worker worker(desktop.clipboard(), desktop.main_queue());
    // Set on the worker's thread, read on this one.
    std::atomic<bool> written = false;
    worker.send([&](Core& core) {
      core.write(ClipboardWrite{.content = ClipboardContent("a b").with_html("<b>a</b> b")});
      // Set after the write and before the interrupt, so that the woken thread finds it true.
      written = true;
      desktop.main_queue()->interrupt();
    });
    desktop.main_queue()->run_until([&] { return written.load(); }, 5);
    ASSERT_EQ(board.flavours().size(), 2);
    EXPECT_EQ(board.flavours()[0].type, platform::mime::html);
    EXPECT_EQ(board.flavours()[0].bytes.view(), "<meta charset=\"utf-8\"><b>a</b> b");
    // Stands for a copy by another program while the worker runs. The worker's end must leave it
    // alone.
    board.replace({{platform::mime::text, base::WipingString("theirs")}});
  }
  ASSERT_EQ(board.flavours().size(), 1);
  EXPECT_EQ(board.flavours()[0].bytes.view(), "theirs");
}

/// What the worker reads from a desktop in memory whose clipboard holds only `flavours`.
std::optional<ClipboardContent> read_offer(std::vector<platform::Flavour> flavours) {
  platform::memory::MemoryPlatform desktop;
  desktop.memory_clipboard().replace(std::move(flavours));
  Worker worker(desktop.clipboard(), desktop.main_queue());
  std::optional<ClipboardContent> read;
  std::atomic<bool> done = false;
  worker.send([&](Core& core) {
    read = core.read(PasteForms::Rich);
    // Stored after the result, so a thread that sees it true also sees what was read.
    done = true;
    desktop.main_queue()->interrupt();
  });
  desktop.main_queue()->run_until([&] { return done.load(); }, 5);
  return read;
}

TEST(ClipboardWorker, ReadsRichTextOfferedOnlyAsRtfAsSanitisedHtml) {
  namespace mime = platform::mime;
  const std::string link =
      "{\\rtf1\\ansi {\\b Hi} "
      "{\\field{\\*\\fldinst HYPERLINK \"javascript:steal()\"}{\\fldrslt there}}}";
  const auto only_rtf = read_offer({{mime::rtf, base::WipingString(link)}});
  ASSERT_TRUE(only_rtf && only_rtf->html && only_rtf->rtf);
  // The link's text stays, but its javascript target is dropped, which leaves an anchor without an
  // address.
  EXPECT_EQ(only_rtf->html->view(), "<p><b>Hi</b> <a>there</a></p>");
  EXPECT_EQ(only_rtf->rtf->view(), link);
  // The offer had no plain text, and none is made from the RTF.
  EXPECT_EQ(only_rtf->text.view(), "");

  // A program's own HTML is taken over what the reader would make of its RTF.
  const auto both = read_offer(
      {{mime::rtf, base::WipingString(link)}, {mime::html, base::WipingString("<i>x</i>")}});
  ASSERT_TRUE(both && both->html);
  EXPECT_EQ(both->html->view(), "<i>x</i>");

  // RTF of more than a mebibyte stays RTF alone.
  std::string large = "{\\rtf1 " + std::string(rtf::kMaxRtfBytes, 'a') + "}";
  const auto too_large = read_offer({{mime::rtf, base::WipingString(large)}});
  ASSERT_TRUE(too_large && too_large->rtf);
  EXPECT_FALSE(too_large->html);
  // Cut off, as a program might offer it.
  large.resize(500 << 10);
  const auto converted = read_offer({{mime::rtf, base::WipingString(large)}});
  ASSERT_TRUE(converted && converted->html);
  EXPECT_EQ(converted->html->view(), "<p>" + large.substr(7) + "</p>");
}

}  // namespace
}  // namespace weft::clipboard
