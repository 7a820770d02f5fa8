// A second start finds the running Quillet by the store's folder, however its path is spelled.
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <unistd.h>

#include "quillet/application/application.h"
#include "support/environment.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

class InstanceKey : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home / "store");
    fs::create_directories(home / "elsewhere/store");
    fs::create_directory_symlink(home / "store", home / "link");
    working_folder = fs::current_path();
    fs::current_path(home.path());
  }

  void TearDown() override {
    fs::current_path(working_folder);
    unsetenv("QUILLET_HOME");
  }

  /// The key of a start whose QUILLET_HOME is `folder`.
  std::optional<std::string> key_of(const std::string& folder,
                                    const std::vector<std::string>& arguments = {}) const {
    setenv("QUILLET_HOME", folder.c_str(), 1);
    return instance_key(arguments);
  }

  test::TempDir home;
  fs::path working_folder;
};

TEST_F(InstanceKey, OneStoreHasOneKeyHoweverItsFolderIsSpelled) {
  const auto key = key_of(home / "store");
  ASSERT_TRUE(key.has_value());
  for (const std::string& spelling :
       {home / "store/", home / "./store", home / "elsewhere/../store", home / "link",
        home / "link/", std::string("store"), std::string("./store/")}) {
    EXPECT_EQ(key_of(spelling), key) << spelling;
  }
  // A folder that isn't there yet, which the store makes, is named as it will be.
  EXPECT_EQ(key_of(home / "new/"), key_of(home / "new"));
}

TEST_F(InstanceKey, AnotherStoreOrTheDemoRunsBesideIt) {
  const auto key = key_of(home / "store");
  EXPECT_NE(key_of(home / "elsewhere/store"), key);
  fs::current_path(home / "elsewhere");
  EXPECT_NE(key_of("store"), key);
  EXPECT_EQ(key_of(home / "store", {"--demo"}), std::nullopt);
}

}  // namespace
}  // namespace quillet
