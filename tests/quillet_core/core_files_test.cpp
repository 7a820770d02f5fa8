// A program of its own, since a process can't raise its limit on core files once it is lowered:
// the test must start where nothing has opened a store yet.
#include <gmock/gmock.h>
#include <sys/resource.h>

#include "quillet_core/store/store.h"
#include "scratch_database/scratch_database.h"

namespace quillet_core {
namespace {

rlimit core_limit() {
  rlimit limit{};
  getrlimit(RLIMIT_CORE, &limit);
  return limit;
}

// The store gives the process the developer's passwords and the hashes that agents' tokens are
// checked against, so from its opening on the process leaves no core file, whatever else runs in
// it: the window reads a connection's password before its agent server has started.
TEST(Store, AProcessThatOpensItLeavesNoCoreFile) {
  const rlimit any{RLIM_INFINITY, core_limit().rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &any), 0);
  ASSERT_NE(any.rlim_max, 0u) << "core files are off already, so this can't tell";
  const test::TempDir home;
  ASSERT_TRUE(store::Store::open(home / "quillet", test::memory_secret_store()));
  EXPECT_EQ(core_limit().rlim_cur, 0u);
  EXPECT_EQ(core_limit().rlim_max, 0u);
}

}  // namespace
}  // namespace quillet_core
