#include <cstdio>
#include <cstdlib>

#include <gmock/gmock.h>
#include <unistd.h>

#include "support/environment.h"

int main(int argc, char** argv) {
  // Started by hand, a test still must not reach the user's store, keyring or display.
  if (!std::getenv("QUILLET_TEST_SERVICES")) {
    std::string service = test::source_path("tests/services/service");
    std::vector<const char*> command{service.c_str(), "with", "--"};
    command.insert(command.end(), argv, argv + argc + 1);
    execv(command[0], const_cast<char**>(command.data()));
    return EXIT_FAILURE;
  }
  testing::InitGoogleMock(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  // A registration that hands a program a filter must not pass by running nothing.
  if (!GTEST_FLAG_GET(list_tests) && testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "no test matches the filter \"%s\"\n", GTEST_FLAG_GET(filter).c_str());
    return EXIT_FAILURE;
  }
  return failed;
}
