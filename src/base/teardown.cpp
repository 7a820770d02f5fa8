/*
 * Tracks threads that outlive their stopping point, as a flag that is never cleared and a count of
 * living `UnjoinedThread` objects, and picks how the process ends accordingly.
 */
#include "base/teardown.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace base {
namespace {

std::atomic<bool> left_running = false;
std::atomic<int> unjoined = 0;

}  // namespace

UnjoinedThread::UnjoinedThread() {
  ++unjoined;
}

UnjoinedThread::~UnjoinedThread() {
  --unjoined;
}

void note_thread_left_running() {
  left_running = true;
}

bool threads_left_running() {
  return left_running || unjoined > 0;
}

void end_process(int code) {
  if (!threads_left_running()) std::exit(code);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace base
