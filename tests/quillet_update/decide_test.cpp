// Versions and what a manifest means for the running one.
#include "quillet_update/decide.h"

#include <gmock/gmock.h>

#include "quillet_update/fixtures.h"

namespace quillet_update::decide {
namespace {

using update_test::must;

Version v(std::string_view text) {
  return must(parse_version(text));
}

TEST(Versions, ReadAndOrderAsSemanticVersions) {
  // Leading v's and blanks round the text are dropped, while pre-release and build metadata are
  // kept.
  EXPECT_EQ(v("vv1.0.0").text(), "1.0.0");
  EXPECT_EQ(v(" 1.2.3-rc.1+b.7 ").text(), "1.2.3-rc.1+b.7");
  // Too few or too many numbers, a leading zero, an empty pre-release and a number too big for 64
  // bits are each refused.
  for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "1.0.0-01", "1.0.0-", "one", "1.0.x",
                          "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
  EXPECT_THAT(parse_version("one").error().text(),
              testing::StartsWith("manifest: version \"one\": "));
  // Each below the next.
  const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                           "1.0.0",        "1.0.1",         "1.10.0",
                           "2.0.0"};
  // Only neighbours are compared, so a new entry must go in its place. beta.2 before beta.11 shows
  // that numeric identifiers compare as numbers, not as text.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i)
    EXPECT_LT(v(ordered[i]), v(ordered[i + 1])) << ordered[i] << " < " << ordered[i + 1];
  // Build metadata takes no part in precedence, whatever its identifiers.
  const std::pair<const char*, const char*> alike[] = {
      {"1.0.0+zzz", "1.0.0"}, {"1.0.0+old", "1.0.0+20260201"}, {"1.0.0-rc.1+b.2", "1.0.0-rc.1"}};
  for (const auto& [a, b] : alike) {
    EXPECT_EQ(v(a), v(b)) << a << " = " << b;
    // Equality alone wouldn't show that the order agrees with it, so neither may be below the
    // other.
    EXPECT_FALSE(v(a) < v(b) || v(b) < v(a)) << a << " ~ " << b;
  }
}

// Missing numbers become 0 and those past the third are dropped, but an empty or non-numeric part,
// as in `1.` or `1.a`, fails the whole text. A nullptr marks these.
TEST(Versions, LooseReadsUpToThreeNumbers) {
  const std::pair<const char*, const char*> cases[] = {
      {"14", "14.0.0"},       {"14.5", "14.5.0"},
      {"15.0.1.2", "15.0.1"}, {"+12", "12.0.0"},
      {"", nullptr},          {"1.", nullptr},
      {"+", nullptr},         {"-", nullptr},
      {"1.a", nullptr},       {"99999999999999999999", nullptr}};
  for (const auto& [text, expected] : cases) {
    const auto read = loose(text);
    EXPECT_EQ(read ? read->text() : "none", expected ? expected : "none") << text;
  }
}

TEST(Decide, FollowsProductChannelVersionSystemAndSupport) {
  const Version current = v("1.4.9");
  struct Case {
    nlohmann::json changes;
    std::optional<std::string> system;
    std::string expected;
  };
  // A system too old outranks the need for a manual install, and a wrong product is reported
  // before the version `bad` is. A system version that is absent or unreadable, such as
  // `trixie/sid`, doesn't hold back the update, and a blank `min_supported_version` counts as
  // none.
  const Case cases[] = {
      {{{"version", "v1.4.9"}}, "12", "UpToDate"},
      {{{"version", "1.4.9+build.5"}}, "12", "UpToDate"},
      {{{"version", "1.4.10+build.5"}}, "12", "Update"},
      {{{"version", "1.5.0-beta.1"}}, "12", "Update"},
      {{{"version", "1.4.9-beta.1"}}, "12", "UpToDate"},
      {{{"minimum_system_version", "14"}}, "13.6.1", "SystemTooOld { needs: \"14\" }"},
      {{{"minimum_system_version", "14"}}, "14.0", "Update"},
      {{{"minimum_system_version", "14"}}, "trixie/sid", "Update"},
      {{{"minimum_system_version", "14"}}, std::nullopt, "Update"},
      {{{"minimum_system_version", "14"}, {"min_supported_version", "1.5.0"}},
       "13",
       "SystemTooOld { needs: \"14\" }"},
      {{{"min_supported_version", "1.5.0"}}, "12", "ManualInstall"},
      {{{"min_supported_version", "  "}}, "12", "Update"},
      {{{"min_supported_version", "one"}}, "12", "manifest: version \"one\": "},
      {{{"product", "other"}, {"version", "bad"}},
       "12",
       "manifest: the manifest is for \"other\", not \"quillet\""},
      {{{"channel", "Stable"}},
       "12",
       "manifest: the manifest is for the \"Stable\" channel, not \"stable\""},
  };
  for (const Case& one : cases) {
    // 2.0.0 is above the running 1.4.9, so a case that leaves the version alone gets an update
    // unless another field prevents it.
    format::Manifest manifest{.product = "quillet", .channel = "stable", .version = "2.0.0"};
    // Each key is looked up first because `[]` on a const json object that lacks it is undefined.
    // A key in `changes` that isn't handled here is ignored silently.
    if (one.changes.contains("version")) manifest.version = one.changes["version"];
    if (one.changes.contains("product")) manifest.product = one.changes["product"];
    if (one.changes.contains("channel")) manifest.channel = one.changes["channel"];
    if (one.changes.contains("minimum_system_version"))
      manifest.minimum_system_version = one.changes["minimum_system_version"];
    if (one.changes.contains("min_supported_version"))
      manifest.min_supported_version = one.changes["min_supported_version"];
    const auto decided = decide(manifest, "quillet", "stable", current, one.system);
    const std::string got = decided ? debug_text(*decided) : decided.error().text();
    // Only the start is compared, which leaves open what follows the colon in a version error.
    // `UpToDate` doesn't begin with `Update`, so the two can't be confused.
    EXPECT_THAT(got, testing::StartsWith(one.expected)) << one.changes.dump();
  }
}

}  // namespace
}  // namespace quillet_update::decide
