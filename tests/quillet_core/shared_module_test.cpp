#include "quillet_core/shared_module.h"

#include <filesystem>

#include <gmock/gmock.h>

#include "base/files.h"
#include "quillet_core/db/connection.h"
#include "support/environment.h"

namespace quillet_core {
namespace {

TEST(SharedModule, TheProgramsOwnLoadOnceAndWork) {
  const auto sqlite = shared_module::open<db::FileEngine>("sqlite", "the SQLite driver");
  ASSERT_TRUE(sqlite) << sqlite.error();
  EXPECT_EQ(shared_module::open<db::FileEngine>("sqlite", "the SQLite driver"), sqlite);

  const test::TempDir dir;
  ASSERT_TRUE(base::write_file(dir / "empty.sqlite", ""));
  auto connection = (*sqlite)->connect(dir / "empty.sqlite");
  ASSERT_TRUE(connection) << connection.error().message;
  EXPECT_TRUE((*connection)->run("SELECT 1"));
}

TEST(SharedModule, WhatIsNotThisBuildsModuleIsRefusedWithTheReason) {
  const test::TempDir dir;
  for (const char* fixture : {"plain.so", "foreign.so"}) {
    std::filesystem::copy_file(std::string(FIXTURE_MODULES) + "/" + fixture, dir / fixture);
  }
  ASSERT_TRUE(base::write_file(dir / "text.so", std::string(200, 'x')));

  const struct {
    const char* file;
    std::string reason;
  } cases[] = {
      {"absent", dir / "absent.so: cannot open shared object file: No such file or directory"},
      {"text", dir / "text.so: invalid ELF header"},
      {"plain", dir / "plain.so is not a module of Quillet"},
      {"foreign", dir / "foreign.so belongs to another build of Quillet"},
  };
  for (const auto& [file, reason] : cases) {
    const auto opened = shared_module::open(dir.path(), file, "the PostgreSQL driver");
    ASSERT_FALSE(opened) << file;
    EXPECT_EQ(opened.error(), "could not load the PostgreSQL driver: " + reason);
  }
}

}  // namespace
}  // namespace quillet_core
