#include "base/shared_module.h"

#include <filesystem>

#include <gmock/gmock.h>

#include "base/files.h"
#include "quillet_core/db/connection.h"
#include "quillet_core/store/sha256.h"
#include "support/environment.h"

namespace quillet_core {
namespace {

TEST(SharedModule, TheProgramsOwnLoadOnceAndWork) {
  const auto sqlite = base::shared_module::open<db::FileEngine>("sqlite", "the SQLite driver");
  ASSERT_TRUE(sqlite) << sqlite.error();
  EXPECT_EQ(base::shared_module::open<db::FileEngine>("sqlite", "the SQLite driver"), sqlite);

  const test::TempDir dir;
  ASSERT_TRUE(base::write_file(dir / "empty.sqlite", ""));
  auto connection = (*sqlite)->connect(dir / "empty.sqlite");
  ASSERT_TRUE(connection) << connection.error().message;
  EXPECT_TRUE((*connection)->run("SELECT 1"));
}

TEST(SharedModule, TheTokenDigestIsSha256InHex) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string_view("a\0b", 3),
       "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
      // Over two blocks, after the shorter ones in the same thread's context.
      {"qlt_xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
       "cb5a36b541eb1e55e35a04a3192c7e1a02277dd5c06964095d0e6411d4a17d1f"},
  };
  for (const auto& [text, digest] : cases) {
    const auto hex = store::sha256_hex(text);
    ASSERT_TRUE(hex) << hex.error().message;
    EXPECT_EQ(*hex, digest) << text;
  }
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
    const auto opened = base::shared_module::open(dir.path(), file, "the PostgreSQL driver");
    ASSERT_FALSE(opened) << file;
    EXPECT_EQ(opened.error(), "could not load the PostgreSQL driver: " + reason);
  }
}

}  // namespace
}  // namespace quillet_core
