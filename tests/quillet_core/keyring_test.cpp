/*
 * Saves a password through one store, reads it back through another opened on the same default
 * directory, and checks that no file there holds it and that saving an empty password leaves none.
 */
#include <filesystem>

#include <gmock/gmock.h>

#include "quillet_core/store/store.h"
#include "scratch_database/scratch_database.h"

namespace quillet_core::store {
namespace {

using test::must;

TEST(Keyring, KeepsThePasswordAndNoFileOfTheStoreDoes) {
  const std::string password = "pä$$ \"word\" swordfish";
  const ConnectionConfig config{.id = ConnectionId::random(), .name = "c"};
  must(must(Store::open_default())->save_connection(config, password));

  const auto store = must(Store::open_default());
  EXPECT_THAT(store->dir(), testing::EndsWith("/.local/share/quillet"));
  EXPECT_EQ(must(store->password(config.id)), password);
  EXPECT_EQ(must(store->password(ConnectionId::random())), std::nullopt);
  for (const auto& file : std::filesystem::directory_iterator(store->dir())) {
    // Only the plain ASCII tail is searched for, so a file that escaped the quotes, spaces or "ä"
    // before it would still be caught.
    EXPECT_FALSE(base::read_file(file.path())->contains("swordfish")) << file;
  }

  must(store->save_connection(config, ""));
  EXPECT_EQ(must(store->password(config.id)), std::nullopt);
}

}  // namespace
}  // namespace quillet_core::store
