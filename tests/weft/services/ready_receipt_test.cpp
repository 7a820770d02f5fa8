// The receipt that tells a process which started this one that it is up: where it goes, what it
// says, and when it goes away.

#include "weft/services/ready_receipt.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "base/files.h"
#include "support/environment.h"

namespace weft::ready_signal {
namespace {

namespace fs = std::filesystem;

/// Names the folder in the variable while it lives, and none after.
class Folder {
 public:
  // The last argument lets the path replace a value that is already set.
  explicit Folder(const fs::path& path) { setenv(kFolderVariable, path.c_str(), 1); }
  ~Folder() { unsetenv(kFolderVariable); }
  // A copy would clear the variable when it went, while the other object still stood for it.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  // Iterating over a folder that does not exist would throw, so a missing one counts as empty.
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST(ReadyReceipt, IsWrittenOnceUnderItsNameAndRemovedWithItsLoop) {
  const test::TempDir temp;
  // Neither "ready" nor "here" exists yet, so writing the receipt has to make both.
  const fs::path folder = fs::path(temp.path()) / "ready" / "here";
  const Folder named(folder);
  const std::string name = "org/example\\app." + std::to_string(getpid());
  {
    Receipt receipt("org/example\\app", [] { return std::optional<std::uint64_t>(1234); });
    receipt.ready();
    // Both kinds of slash become underscores, which keeps the id one file name and not a path.
    // Inside the receipt the id stays as given, with its backslash escaped for JSON.
    ASSERT_EQ(names_in(folder),
              std::vector<std::string>{"org_example_app." + std::to_string(getpid())});
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    const std::string text = base::read_file((folder / names_in(folder)[0]).string()).value_or("");
    EXPECT_EQ(text, R"({"pid":)" + std::to_string(getpid()) +
                        R"(,"bundle_id":"org/example\\app","ready_ms":1234,"weft":"0.0.1"})" +
                        "\n");
    // A second window's first frame writes nothing more.
    fs::remove(folder / names_in(folder)[0]);
    // With the first file gone, a second write would show up as a new one.
    receipt.ready();
    EXPECT_TRUE(names_in(folder).empty());
  }
  {
    Receipt receipt("app");
    receipt.ready();
    EXPECT_EQ(names_in(folder).size(), 1);
  }
  EXPECT_TRUE(names_in(folder).empty()) << "the receipt outlived its loop";
}

TEST(ReadyReceipt, TellsTheTimeSinceTheLoopStartedWhereTheProcessesAgeIsUnknown) {
  const test::TempDir temp;
  const Folder named(temp.path());
  double now = 40;
  // With no process age to report, the time comes from the clock, which is captured by reference:
  // it reads 40 when the receipt is made and 42.5 at ready(), and 2.5 seconds are 2500 ms.
  Receipt receipt("app", [] { return std::optional<std::uint64_t>(); }, [&now] { return now; });
  now = 42.5;
  receipt.ready();
  ASSERT_EQ(names_in(temp.path()).size(), 1);
  const auto receipt_json = nlohmann::json::parse(
      base::read_file(fs::path(temp.path()) / names_in(temp.path())[0]).value_or(""));
  EXPECT_EQ(receipt_json["ready_ms"], 2500);
  // The kernel's record of a running process.
  EXPECT_TRUE(process_age_ms());
}

TEST(ReadyReceipt, NeedsItsFolderNamed) {
  const test::TempDir temp;
  unsetenv(kFolderVariable);
  {
    // The variable is cleared before the receipt is made and set again once it is gone, so its
    // whole life passes without a folder.
    Receipt receipt("app");
    receipt.ready();
  }
  const Folder named(temp.path());
  EXPECT_TRUE(names_in(temp.path()).empty());
}

}  // namespace
}  // namespace weft::ready_signal
