// The preferences store on real files, in a folder of the test's own.

#include "weft/services/prefs.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace weft::prefs {
namespace {

namespace fs = std::filesystem;

class PrefsInAFolder : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("weft-prefs-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    for (const char* name : {"WEFT_PREFS_DIR", "XDG_CONFIG_HOME", "HOME"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    ::setenv("WEFT_PREFS_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"WEFT_PREFS_DIR", "XDG_CONFIG_HOME", "HOME"}) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    fs::permissions(folder_, fs::perms::owner_all);
    fs::remove_all(folder_);
  }

  static std::string read(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path folder_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(PrefsInAFolder, KeepsEachStoreInAFolderNamedSafelyAfterIt) {
  const std::pair<const char*, const char*> names[] = {
      {" My App.. ", "My App"}, {"a/b:c", "a_b_c"}, {". . .", "app"}, {"Zoë\t", "Zoë"}};
  for (const auto& [name, folder] : names) {
    Prefs store = Prefs::open(name);
    EXPECT_EQ(store.path(), (folder_ / folder / "prefs.json").string()) << name;
  }
}

TEST_F(PrefsInAFolder, ReadsNumbersOnlyWritesAtOnceAndSetsACorruptFileAside) {
  fs::create_directories(folder_ / "app");
  const fs::path file = folder_ / "app" / "prefs.json";
  std::ofstream(file) << R"({"zoom": 12, "name": "12", "wide": 1.5})";
  Prefs store = Prefs::open("app");
  EXPECT_EQ(store.get("zoom"), 12.0f);
  EXPECT_EQ(store.get("name"), std::nullopt);
  EXPECT_EQ(store.get("wide"), 1.5f);

  ASSERT_TRUE(store.set("ratio", NAN));
  EXPECT_EQ(store.get("ratio"), std::nullopt);
  EXPECT_NE(read(file).find("\"ratio\": null"), std::string::npos) << read(file);
  // Removing what is not there writes nothing.
  fs::remove(file);
  ASSERT_TRUE(store.remove("missing"));
  EXPECT_FALSE(fs::exists(file));

  for (const char* corrupt : {"[1, 2]", R"({"a": 1} trailing)"}) {
    std::ofstream(file) << corrupt;
    EXPECT_EQ(Prefs::open("app").get("a"), std::nullopt);
    EXPECT_EQ(read(folder_ / "app" / "prefs.json.bad"), corrupt);
    EXPECT_FALSE(fs::exists(file));
  }
}

// A file that is there but can't be read may hold every other preference: a change is kept in
// memory and its save refused, rather than written over what couldn't be read.
TEST_F(PrefsInAFolder, NeverWritesOverAFileThatCouldNotBeRead) {
  const fs::path folder = folder_ / "app";
  const fs::path file = folder / "prefs.json";
  fs::create_directories(folder);
  std::ofstream(file) << R"({"zoom": 12})";
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  // The superuser reads any file, so it looks as somebody whose folder holds one of root's.
  const bool superuser = ::geteuid() == 0;
  if (superuser) {
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::seteuid(65534), 0);
  }
  Prefs store = Prefs::open("app");
  const auto saved = store.set("wide", 2);
  if (superuser) {
    EXPECT_EQ(::seteuid(0), 0);
  }

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, EACCES);
  EXPECT_EQ(store.get("wide"), 2.0f);
  EXPECT_EQ(read(file), R"({"zoom": 12})");
}

TEST_F(PrefsInAFolder, KeepsChangesInMemoryWithoutAHomeOrWhenTheFolderCannotBeMade) {
  ::unsetenv("WEFT_PREFS_DIR");
  // The password database still names a home; a store that was given none does not use it.
  Prefs homeless = Prefs::open("app");
  EXPECT_EQ(homeless.path(), std::nullopt);
  ASSERT_TRUE(homeless.set("zoom", 2));
  EXPECT_EQ(homeless.get("zoom"), 2.0f);

  ::setenv("HOME", folder_.c_str(), 1);
  EXPECT_EQ(Prefs::open("app").path(), (folder_ / ".config" / "app" / "prefs.json").string());
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(Prefs::open("app").path(), (folder_ / ".config" / "app" / "prefs.json").string());

  // A folder under a plain file cannot be made, whoever asks.
  std::ofstream(folder_ / "plain") << "";
  ::setenv("WEFT_PREFS_DIR", (folder_ / "plain" / "prefs").c_str(), 1);
  Prefs blocked = Prefs::open("app");
  const auto saved = blocked.set("zoom", 3);
  ASSERT_FALSE(saved);
  EXPECT_EQ(blocked.get("zoom"), 3.0f);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 1) << "only the plain file";
}

}  // namespace
}  // namespace weft::prefs
