// Forked children for tests of what processes sharing a store do at once.
#pragma once

#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

/// Runs `body(n)` for each n below `count` in a forked child, the children all at once, and
/// expects each of them to return true. `once_started` runs here after the last fork and before
/// the wait, to let children that wait for it begin.
inline void in_children(
    int count, const std::function<bool(int)>& body,
    const std::function<void()>& once_started = [] {}) {
  std::vector<pid_t> children;
  for (int n = 0; n < count; ++n) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(body(n) ? 0 : 1);
    children.push_back(pid);
  }
  once_started();
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace test
