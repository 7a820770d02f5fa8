// The plan, outcome and receipt records, and the update log's lines.
#include "quillet_update/records.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "quillet_update/fixtures.h"
#include "quillet_update/log.h"
#include "support/environment.h"

namespace quillet_update::helper {
namespace {

using update_test::must;

TEST(Records, ReadWhatTheyWriteAndRefuseWhatIsMalformed) {
  const Plan plan{.source = "/a/é",
                  .live = "/b",
                  .bundle_id = "quillet",
                  .exe = "quillet",
                  .version = "0.2.0",
                  .from_version = "0.1.0",
                  .wait_pid = 4'294'967'295u,
                  .relaunch = true,
                  .args = {"--x"},
                  .env = {{"QUILLET_A", "1"}},
                  .state_dir = "/s",
                  .ready_timeout_secs = 1};
  const Plan read = must(read_plan(must(plan_json(plan))));
  EXPECT_EQ(read.source, "/a/é");
  EXPECT_EQ(read.env, plan.env);
  // 4294967295 is the largest 32-bit unsigned value and must survive the round trip; the loop
  // further down tries its nearest neighbours outside the range, -1 and 4294967296.
  EXPECT_EQ(read.wait_pid, plan.wait_pid);
  EXPECT_EQ(read.download_dir, std::nullopt);
  // The byte 0xff never occurs in UTF-8, which JSON text has to be, so plan_json must report an
  // error for such a path.
  EXPECT_FALSE(plan_json({.source = "/a/\xff"}));

  nlohmann::json json = nlohmann::json::parse(must(plan_json(plan)));
  json.erase("download_dir");
  json["extra"] = 1;
  // A missing optional field and an unknown one are both accepted. Since this read succeeds, the
  // refusals in the loop can only come from wait_pid.
  EXPECT_TRUE(read_plan(json.dump()));
  for (const long long pid : {-1LL, 4'294'967'296LL}) {
    json["wait_pid"] = pid;
    EXPECT_FALSE(read_plan(json.dump())) << pid;
  }

  // nlohmann's parser accepts two equal keys by default, so the duplicate case needs a check
  // beyond plain parsing.
  const std::pair<const char*, const char*> outcomes[] = {
      {"{}", "missing field `version`"},
      {"", "parse error"},
      {R"({"version": "1", "from_version": "0", "ok": true} x)", "parse error"},
      {R"({"version": "1", "version": "2", "from_version": "0", "ok": true})",
       "duplicate field `version`"},
  };
  for (const auto& [text, error] : outcomes)
    EXPECT_THAT(read_outcome_text(text).error().message(), testing::HasSubstr(error)) << text;
  const Outcome outcome = must(read_outcome_text(
      R"({"version": "1", "from_version": "0", "ok": false, "error": null, "nested": {"a": 1, "a": 2}})"));
  // A duplicate inside an unknown field is no error. A null error reads as nullopt, and the last
  // member, absent from the text, as false.
  EXPECT_EQ(outcome, (Outcome{"1", "0", false, std::nullopt, false}));

  const Receipt receipt =
      must(read_receipt(R"({"pid": 501, "bundle_id": "x", "ready_ms": 12, "weft": "0.0.1"})"));
  EXPECT_EQ(receipt.pid, 501u);
  EXPECT_EQ(receipt.bundle_id, "x");
}

TEST(Records, TheOutcomeFileIsPrivateAndReplacedWhole) {
  const test::TempDir temp;
  const std::string state = temp / "state";
  EXPECT_EQ(read_outcome(state), std::nullopt);
  const Outcome outcome{"0.2.0", "0.1.0", false, "it broke", false};
  write_outcome(state, outcome);
  EXPECT_EQ(read_outcome(state), outcome);
  struct stat info{};
  ASSERT_EQ(stat((state + "/last-install.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A malformed file reads as no outcome, just as the missing one did above, so callers can't tell
  // the two apart.
  update_test::write(state + "/last-install.json", "{}");
  EXPECT_EQ(read_outcome(state), std::nullopt);
}

TEST(Log, LinesCarryTheUtcTimeAndPid) {
  // The times probe leap days: 1709251199 is the last second of 29 February 2024, 2000 has that
  // day and 2100 hasn't. A time before the epoch, such as -5, is raised to the epoch.
  EXPECT_EQ(log::utc_text(1709251199), "2024-02-29T23:59:59Z");
  EXPECT_EQ(log::utc_text(-5), "1970-01-01T00:00:00Z");
  EXPECT_EQ(log::utc_text(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(log::utc_text(4107542400), "2100-03-01T00:00:00Z");

  const test::TempDir temp;
  const std::string state = temp / "missing/state";
  log::line(state, "check failed: x\nand more");
  const std::string text = update_test::read(state + "/update.log");
  // The pattern has to match the whole text, so the log holds exactly one entry, with the
  // message's own newline kept and one more added.
  EXPECT_THAT(text,
              testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z \\[" +
                                    std::to_string(getpid()) + "\\] check failed: x\nand more\n"));
  struct stat info{};
  ASSERT_EQ(stat((state + "/update.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(state.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace quillet_update::helper
